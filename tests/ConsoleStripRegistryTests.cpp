#include "ConsoleStripRegistry.h"
#include "Devices/DeviceCatalogue.h"

#include <gtest/gtest.h>

using Strip = ConsoleStripRegistry::Strip;
using Strips = std::vector<Strip>;

/** Prints a strip when a comparison fails; GoogleTest finds it beside the type. */
inline void PrintTo (const Strip& strip, std::ostream* os) { *os << strip.channel << " (zone " << strip.zone << ") " << strip.name.toStdString(); }

namespace
{
    /** Registers a strip as an instance of that model on that channel does. */
    void hold (ConsoleStripRegistry::Registration& r, const char* port, int channel, const char* name,
               const DeviceCatalogue::Model& model = DeviceCatalogue::tarn16)
    {
        r.setPort (port);
        r.setStrip (channel, DeviceCatalogue::getZone (model, channel));
        r.setName (name);
    }
}

TEST (ConsoleStripRegistry, ListsTheStripsOtherInstancesOnTheSamePortHold)
{
    ConsoleStripRegistry::Registration kick, snare, tom, bass, unlinked;
    hold (kick, "Desk", 1, "Kick");
    hold (snare, "Desk", 3, "Snare");
    hold (tom, "Desk", 3, "Tom");
    hold (bass, "Other Desk", 2, "Bass");
    hold (unlinked, "Desk", 0, "Pad"); // no strip chosen

    // By channel, and for one channel in the order the instances registered.
    EXPECT_EQ (kick.getStripsOfOthers(), (Strips { { 3, 2, "Snare" }, { 3, 2, "Tom" } }));
    EXPECT_EQ (snare.getStripsOfOthers(), (Strips { { 1, 0, "Kick" }, { 3, 2, "Tom" } }));
    EXPECT_EQ (bass.getStripsOfOthers(), Strips {});

    // Every change counts, a repeated value does not; an instance that goes leaves the list.
    auto changes = ConsoleStripRegistry::getChanges().get();
    snare.setStrip (3, 2);
    snare.setName ("Snare");
    EXPECT_EQ (ConsoleStripRegistry::getChanges().get(), changes);

    tom.setName ("Tom 2");
    EXPECT_NE (ConsoleStripRegistry::getChanges().get(), changes);
    changes = ConsoleStripRegistry::getChanges().get();

    {
        ConsoleStripRegistry::Registration hat;
        hold (hat, "Desk", 5, "Hat");
        EXPECT_EQ (kick.getStripsOfOthers().back(), (Strip { 5, 4, "Hat" }));
    }

    EXPECT_EQ (kick.getStripsOfOthers(), (Strips { { 3, 2, "Snare" }, { 3, 2, "Tom 2" } }));
    EXPECT_NE (ConsoleStripRegistry::getChanges().get(), changes);

    // Without a port of its own, an instance is on no console.
    kick.setPort ({});
    EXPECT_EQ (kick.getStripsOfOthers(), Strips {});
    EXPECT_EQ (snare.getStripsOfOthers(), (Strips { { 3, 2, "Tom 2" } }));
}

TEST (ConsoleStripRegistry, InstancesClashWhereTheirChannelsDriveTheSameZone)
{
    const auto& tarn16 = DeviceCatalogue::tarn16;
    const auto& tarn48XL = DeviceCatalogue::tarn48XL;
    const auto& mira = DeviceCatalogue::mira;

    const struct
    {
        const DeviceCatalogue::Model& modelA;
        int channelA;
        const DeviceCatalogue::Model& modelB;
        int channelB;
        bool clash;
    } cases[] = {
        { mira, 1, mira, 9, true }, // channels n and n + 8 share zone n - 1
        { mira, 8, mira, 16, true },
        { mira, 3, mira, 3, true },
        { mira, 1, mira, 2, false },
        { mira, 9, mira, 10, false },
        { mira, 1, mira, 10, false },
        { tarn16, 12, tarn16, 4, true }, // a channel kept from a Mira drives zone 3 as 4 does
        { tarn16, 4, tarn16, 5, false },
        { tarn16, 1, tarn16, 1, true },
        { tarn48XL, 11, tarn48XL, 3, true },
        { tarn48XL, 8, tarn48XL, 7, false },
        { tarn16, 9, mira, 1, true },    // a console is known by its port, whatever the models say
        { tarn16, 0, tarn16, 0, false }, // no channel drives no zone
        { mira, 0, mira, 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.modelA.name) + " " + juce::String (c.channelA) + ", " + c.modelB.name + " " + juce::String (c.channelB));
        ConsoleStripRegistry::Registration a, b, elsewhere;
        hold (a, "Desk", c.channelA, "A", c.modelA);
        hold (b, "Desk", c.channelB, "B", c.modelB);
        hold (elsewhere, "Other Desk", c.channelA, "C", c.modelA);

        EXPECT_EQ (! a.getClashes().empty(), c.clash);
        EXPECT_EQ (! b.getClashes().empty(), c.clash);

        if (c.clash)
        {
            EXPECT_EQ (a.getClashes(), (Strips { { c.channelB, DeviceCatalogue::getZone (c.modelB, c.channelB), "B" } }));
        }
    }
}

TEST (ConsoleStripRegistry, InstancesOnOneConsoleShowingTheSameNameAreTwins)
{
    const struct
    {
        const char* nameA;
        const char* nameB;
        const char* portOfB;
        bool twins;
    } cases[] = {
        { "1", "1", "Desk", true },
        { "Kick", "Kick", "Desk", true },
        { "Kick", "kick", "Desk", false }, // the strip shows letter case
        { "Kick", "Snare", "Desk", false },
        { "Kick", "Kick", "Other Desk", false },
        { " ", " ", "Desk", false }, // strips kept blank tell nothing apart
        { "", "", "Desk", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.nameA + "\", \"" + c.nameB + "\" on " + c.portOfB);
        ConsoleStripRegistry::Registration a, b;
        hold (a, "Desk", 1, c.nameA);
        hold (b, c.portOfB, 2, c.nameB);

        EXPECT_EQ (a.getNameTwins(), c.twins ? (Strips { { 2, 1, c.nameB } }) : Strips {});
        EXPECT_EQ (! b.getNameTwins().empty(), c.twins);
    }
}
