// The strip name's rules on their own: following the track, typed names, and what a project
// keeps and gives back.

#include "StripName.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    /** One thing that happens to a strip name, and what renamed and typed answer to it. */
    struct Step
    {
        // The three calls a step makes on a StripName, in the order the case lists them:
        // trackRenamed, typed and restored.
        enum class Kind
        {
            renamed,
            typed,
            restored
        };

        Kind kind;
        const char* name;
        bool changes = false;             // the answer of renamed and typed
        std::optional<bool> attribute {}; // restored: the follows attribute, if the project had one
    };

    // Aggregate initialisation leaves attribute empty, since renamed and typed steps never read
    // it.
    Step renamed (const char* name, bool changes) { return { Step::Kind::renamed, name, changes }; }
    Step typed (const char* name, bool changes) { return { Step::Kind::typed, name, changes }; }
    // A restored step's changes stays false and is never checked, because play compares no answer
    // for restored.
    Step restored (const char* name, std::optional<bool> attribute) { return { Step::Kind::restored, name, false, attribute }; }

    // A case is a run of steps followed by the state StripName must be in afterwards, and what
    // forSaving must give for it.
    struct Case
    {
        const char* description;
        std::vector<Step> steps;
        const char* name; // then
        bool follows;
        // The last name the host reported, kept as given rather than fitted to the strip, so "Kick
        // In" with two spaces stays as it is.
        const char* trackName;
        // The expected forSaving().followsTrack. In these rows it is true only where the strip
        // follows the track and shows a non-empty name, and absent otherwise.
        std::optional<bool> savedAttribute;
    };

    // The table is built once, on the first call, and shared by both tests; the function-local
    // static outlives every reference returned to it.
    const std::vector<Case>& getCases()
    {
        // Each row is description, steps, then name, follows, trackName and saved attribute. For
        // example, renamed "Kick In" then renamed "Kick  In" expects false from the second call,
        // since both show as "KickIn".
        static const std::vector<Case> cases {
            // Following the track.
            { "a new strip follows a track it has not heard of", {}, "", true, "", {} },
            { "a reported name is fitted to the strip", { renamed ("Lead Vocal 2", true) }, "LeadVcl2", true, "Lead Vocal 2", true },
            { "a rename follows", { renamed ("Kick In", true), renamed ("Kick Out", true) }, "KickOut", true, "Kick Out", true },
            { "a rename the strip shows the same way changes nothing", { renamed ("Kick In", true), renamed ("Kick  In", false) }, "KickIn", true, "Kick  In", true },
            { "a report without a name changes nothing", { renamed ("Kick In", true), renamed ("", false) }, "KickIn", true, "Kick In", true },

            // Typed names.
            { "a typed name wins over renames", { renamed ("Kick In", true), typed ("BD", true), renamed ("Kick Out", false) }, "BD", false, "Kick Out", {} },
            { "typing the same name again changes nothing", { typed ("BD", true), typed ("BD", false) }, "BD", false, "", {} },
            { "an empty name follows the track again at once", { renamed ("Kick In", true), typed ("BD", true), typed ("", true) }, "KickIn", true, "Kick In", true },
            { "an empty name before any report stays empty", { typed ("BD", true), typed ("", true) }, "", true, "", {} },
            { "typing the name shown pins it", { renamed ("Kick In", true), typed ("KickIn", true), renamed ("Kick Out", false) }, "KickIn", false, "Kick Out", {} },
            { "a name of one space keeps the strip blank through renames", { renamed ("Kick In", true), typed (" ", true), renamed ("Kick Out", false) }, " ", false, "Kick Out", {} },
            { "an empty name after a blank one follows the track again", { renamed ("Kick In", true), typed (" ", true), typed ("", true) }, "KickIn", true, "Kick In", true },
            { "a typed name equal to the fitted one is still the user's", { renamed ("Kick Top", true), typed ("Snare", true), typed ("KickTop", true), renamed ("Kick Low", false) }, "KickTop", false, "Kick Low", {} },

            // Restored from a project.
            { "an old project's typed name survives renames", { restored ("BD", {}), renamed ("Kick In", false) }, "BD", false, "Kick In", {} },
            { "an old project's typed name wins over a name told before", { renamed ("Kick In", true), restored ("BD", {}) }, "BD", false, "Kick In", {} },
            { "an old project without a name follows the track", { restored ("", {}), renamed ("Kick In", true) }, "KickIn", true, "Kick In", true },
            { "an empty name follows whatever the attribute says", { renamed ("Kick In", true), restored ("", false) }, "KickIn", true, "Kick In", true },
            { "a followed name waits for the host's report", { restored ("KickIn", true) }, "KickIn", true, "", true },
            { "a followed name becomes the renamed track's", { restored ("KickIn", true), renamed ("Snare Top", true) }, "SnareTop", true, "Snare Top", true },
            { "a followed name is the track's present name when the host told it first", { renamed ("Snare Top", true), restored ("KickIn", true) }, "SnareTop", true, "Snare Top", true },
            { "a followed name the host then reports as fitted sends nothing", { restored ("KickIn", true), renamed ("Kick In", false) }, "KickIn", true, "Kick In", true },
            { "a blank name a project kept stays blank", { restored (" ", {}), renamed ("Kick In", false) }, " ", false, "Kick In", {} },
            { "an attribute of 0 is a typed name", { restored ("BD", false), renamed ("Kick In", false) }, "BD", false, "Kick In", {} },
        };

        return cases;
    }

    // Gives each step kind a label for the failure trace.
    const char* describe (Step::Kind kind)
    {
        switch (kind)
        {
            case Step::Kind::renamed:
                return "renamed";
            case Step::Kind::typed:
                return "typed";
            case Step::Kind::restored:
                return "restored";
        }

        // Reached only for a value outside the three enumerators; the switch has no default, so
        // every listed kind returns before it.
        return "";
    }

    /** Runs the case's steps on the strip name, checking each answer. */
    void play (const Case& c, StripName& stripName)
    {
        // Steps run in their listed order. Order decides the outcome: a rename after a typed name
        // is ignored, but a typed name after a rename wins.
        for (const auto& step : c.steps)
        {
            // The trace reads like typed "BD", so a failed expectation names the step that caused
            // it.
            SCOPED_TRACE (juce::String (describe (step.kind)) + " \"" + step.name + "\"");

            switch (step.kind)
            {
                case Step::Kind::renamed:
                    // The answer must match the row's expected changes; an empty report, for
                    // instance, must answer false.
                    EXPECT_EQ (stripName.trackRenamed (step.name), step.changes);
                    break;
                case Step::Kind::typed:
                    EXPECT_EQ (stripName.typed (step.name), step.changes);
                    break;
                case Step::Kind::restored:
                    // Only the state left behind by restored is checked, through the later steps
                    // and the final expectations.
                    stripName.restored (step.name, step.attribute);
                    break;
            }
        }
    }
}

TEST (StripName, FollowsTheTrackUntilANameIsTypedAndRestoresOldAndNewProjects)
{
    for (const auto& c : getCases())
    {
        SCOPED_TRACE (c.description);
        // A new StripName per case, so nothing carries over from the previous row.
        StripName stripName;
        play (c, stripName);

        EXPECT_EQ (stripName.getName(), c.name);
        EXPECT_EQ (stripName.isFollowingTrack(), c.follows);
        EXPECT_EQ (stripName.getTrackName(), c.trackName);

        // An empty name is never one the user typed.
        EXPECT_TRUE (stripName.getName().isNotEmpty() || stripName.isFollowingTrack());

        // The saved pair is the name and an optional followsTrack, which is compared with
        // savedAttribute.
        const auto saved = stripName.forSaving();
        EXPECT_EQ (saved.name, c.name);
        EXPECT_EQ (saved.followsTrack, c.savedAttribute);
    }
}

TEST (StripName, WhatIsSavedIsRestoredAsTheSameNameFollowingOrNot)
{
    for (const auto& c : getCases())
    {
        SCOPED_TRACE (c.description);
        StripName stripName;
        play (c, stripName);

        // Restored before the host reports a name, as a project opens.
        const auto saved = stripName.forSaving();
        // The saved pair is restored into a new StripName before any host report, as happens when
        // a project opens.
        StripName reopened;
        // For "a followed name waits for the host's report", this restores "KickIn" with true, and
        // reopened must then show "KickIn" and still follow the track.
        reopened.restored (saved.name, saved.followsTrack);

        EXPECT_EQ (reopened.getName(), stripName.getName());
        EXPECT_EQ (reopened.isFollowingTrack(), stripName.isFollowingTrack());
        // Saving the reopened strip again must give back the same pair, so repeated save and open
        // cycles keep the name and the attribute stable.
        EXPECT_EQ (reopened.forSaving().name, saved.name);
        EXPECT_EQ (reopened.forSaving().followsTrack, saved.followsTrack);
    }
}
