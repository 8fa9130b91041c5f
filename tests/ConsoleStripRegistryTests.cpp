#include "ConsoleStripRegistry.h"
#include "Devices/DeviceCatalogue.h"

#include "support/SpawnWithPipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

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

    /** Another process holding one strip (QuillmereStripHolder), in this program's table,
        asked through its standard streams; ended when the test ends. Every wait has a bound.
    */
    class StripHolder final
    {
    public:
        StripHolder (const char* port, int channel, int zone, const char* name)
        {
            std::signal (SIGPIPE, SIG_IGN);
            testing_helpers::spawnWithPipes ({ QUILLMERE_STRIP_HOLDER, port, std::to_string (channel), std::to_string (zone), name },
                                             "the strip holder", pid, toHolder, fromHolder);
        }

        ~StripHolder()
        {
            if (toHolder >= 0)
                ::close (toHolder);

            if (pid > 0 && ! reap (5000))
                kill();

            if (fromHolder >= 0)
                ::close (fromHolder);
        }

        /** Waits until the holder has registered its strip. */
        bool isReady() { return pid > 0 && readLine() == "ready"; }

        /** The lines the holder answers to a command, before its "ok". */
        std::vector<std::string> ask (const std::string& command)
        {
            std::vector<std::string> lines;
            const auto text = command + "\n";

            if (::write (toHolder, text.data(), text.size()) != (ssize_t) text.size())
                return { "no answer" };

            for (auto line = readLine(); line != "ok"; line = readLine())
            {
                lines.push_back (line);

                if (line.empty())
                    break;
            }

            return lines;
        }

        /** Ends the holder at once, as a crashing host ends; reaps it if asked, or leaves it
            ended but not yet reaped, as a host's parent may.
        */
        void kill (bool reaped = true)
        {
            ::kill (pid, SIGKILL);

            if (reaped)
                reap (5000);
        }

        pid_t getPid() const { return pid; }

    private:
        std::string readLine()
        {
            for (;;)
            {
                if (const auto end = pending.find ('\n'); end != std::string::npos)
                {
                    auto line = pending.substr (0, end);
                    pending.erase (0, end + 1);
                    return line;
                }

                pollfd readable { fromHolder, POLLIN, 0 };
                char buffer[256];

                if (::poll (&readable, 1, 5000) <= 0)
                    return {};

                const auto length = ::read (fromHolder, buffer, sizeof (buffer));

                if (length <= 0)
                    return {};

                pending.append (buffer, (size_t) length);
            }
        }

        bool reap (int timeoutMs)
        {
            for (int waited = 0; pid > 0 && waited < timeoutMs; waited += 10)
            {
                if (::waitpid (pid, nullptr, WNOHANG) == pid)
                    pid = -1;
                else
                    ::usleep (10000);
            }

            return pid <= 0;
        }

        pid_t pid = -1;
        int toHolder = -1, fromHolder = -1;
        std::string pending;
    };

    /** Asks the registry to look at the shared table until the follower sees a change, for up
        to five seconds.
    */
    bool waitForChange (ChangeCounter::Follower& follower, StripTable* table = nullptr)
    {
        for (int waited = 0; waited < 5000; waited += 20)
        {
            if (table != nullptr)
                table->lookForChanges();
            else
                ConsoleStripRegistry::lookForChanges();

            if (follower.hasChanged())
                return true;

            juce::Thread::sleep (20);
        }

        return false;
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

TEST (ConsoleStripRegistry, ReplicasOfOneTrackInOneProcessAreOneStrip)
{
    // Two instances of one track, as Ardour makes them for a stereo track, drive one strip under
    // one name: to each other and to the others they are one strip. On a Tarn48-XL, channels 5
    // and 13 drive zone 4, channel 6 zone 5.
    const Strip gtr { 5, 4, "Gtr" }, bass { 5, 4, "Bass" };

    const struct
    {
        Strip b;
        Strips clashesOfA, twinsOfA, othersOfBass;
    } cases[] = {
        { { 5, 4, "Gtr" }, { bass }, {}, { gtr } }, // a replica
        { { 5, 4, "Keys" }, { { 5, 4, "Keys" }, bass }, {}, { gtr, { 5, 4, "Keys" } } },
        { { 6, 5, "Gtr" }, { bass }, { { 6, 5, "Gtr" } }, { gtr, { 6, 5, "Gtr" } } },
        { { 13, 4, "Gtr" }, { { 13, 4, "Gtr" }, bass }, { { 13, 4, "Gtr" } }, { gtr, { 13, 4, "Gtr" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.b.channel) + " " + c.b.name);
        ConsoleStripRegistry::Registration a, b, third;
        hold (a, "Desk", 5, "Gtr", DeviceCatalogue::tarn48XL);
        hold (b, "Desk", c.b.channel, c.b.name.toRawUTF8(), DeviceCatalogue::tarn48XL);
        hold (third, "Desk", 5, "Bass", DeviceCatalogue::tarn48XL);

        EXPECT_EQ (a.getClashes(), c.clashesOfA);
        EXPECT_EQ (a.getNameTwins(), c.twinsOfA);
        EXPECT_EQ (third.getStripsOfOthers(), c.othersOfBass);
    }
}

TEST (ConsoleStripRegistry, OfReplicasTheFirstOnTheStripSpeaksAndTheNextTakesOverOnlyWhenItGoes)
{
    ConsoleStripRegistry::Registration a, b, elsewhere;
    int takeoversOfA = 0, takeoversOfB = 0;
    a.onVoiceTakenOver = [&]
    { ++takeoversOfA; };
    b.onVoiceTakenOver = [&]
    { ++takeoversOfB; };

    const auto speakers = [&]
    { return std::vector<bool> { a.speaksToConsole(), b.speaksToConsole(), elsewhere.speaksToConsole() }; };

    hold (a, "Desk", 3, "Gtr");
    hold (b, "Desk", 3, "Gtr");
    hold (elsewhere, "Other Desk", 3, "Gtr");
    EXPECT_EQ (speakers(), (std::vector<bool> { true, false, true }));

    // The host renames one replica, then the other: the second to arrive at the new name stays
    // quiet, and a console that heard the first is not told the old name again.
    a.setName ("Lead");
    EXPECT_EQ (speakers(), (std::vector<bool> { true, true, true }));
    b.setName ("Lead");
    EXPECT_EQ (speakers(), (std::vector<bool> { true, false, true }));

    // Another strip, another port or no strip is no replica; coming back joins quietly.
    for (const auto& move : std::vector<std::function<void()>> { [&]
                                                                 { b.setStrip (4, 3); },
                                                                 [&]
                                                                 { b.setPort ("Other Desk"); },
                                                                 [&]
                                                                 { b.setStrip (0, -1); } })
    {
        move();
        EXPECT_TRUE (b.speaksToConsole());
        hold (b, "Desk", 3, "Lead");
        EXPECT_FALSE (b.speaksToConsole());
    }

    // Instances of another module (another table) speak for themselves.
    {
        const juce::TemporaryFile file;
        StripTable otherModule (file.getFile());
        ConsoleStripRegistry::Registration c (otherModule);
        hold (c, "Desk", 3, "Lead");
        EXPECT_TRUE (c.speaksToConsole());
    }

    EXPECT_EQ (takeoversOfA + takeoversOfB, 0);

    // The speaker goes: the replica takes over and is told to say everything again, while the
    // one that went keeps its last words (the blank of the strip it leaves) to itself.
    a.withdraw();
    EXPECT_FALSE (a.speaksToConsole());
    EXPECT_TRUE (b.speaksToConsole());
    EXPECT_EQ (takeoversOfB, 1);

    // The last of a track's instances says its last words.
    b.withdraw();
    EXPECT_TRUE (b.speaksToConsole());
    EXPECT_EQ (takeoversOfA + takeoversOfB, 1);
}

TEST (ConsoleStripRegistry, InstancesOfTwoModulesInOneProcessSeeEachOther)
{
    // Two modules (a VST2 and a VST3 one) open the table each for itself.
    const juce::TemporaryFile file;
    StripTable vst2Table (file.getFile()), vst3Table (file.getFile());
    ASSERT_TRUE (vst2Table.isShared() && vst3Table.isShared());

    ConsoleStripRegistry::Registration kick (vst2Table), snare (vst3Table);
    ChangeCounter::Follower seenByVst3 (vst3Table.getChanges());

    hold (kick, "Desk", 1, "Kick", DeviceCatalogue::mira);
    hold (snare, "Desk", 9, "Snare", DeviceCatalogue::mira);
    EXPECT_EQ (snare.getClashes(), (Strips { { 1, 0, "Kick" } }));
    EXPECT_EQ (kick.getClashes(), (Strips { { 9, 0, "Snare" } }));

    // The other module's window notices a change by the table's generation.
    seenByVst3.catchUp();
    kick.setName ("Kick In");
    EXPECT_TRUE (waitForChange (seenByVst3, &vst3Table));
    EXPECT_EQ (snare.getClashes(), (Strips { { 1, 0, "Kick In" } }));

    kick.setPort ({});
    EXPECT_EQ (snare.getStripsOfOthers(), Strips {});
}

TEST (ConsoleStripRegistry, InstancesInTwoProcessesSeeEachOthersStrips)
{
    ConsoleStripRegistry::Registration kick;
    hold (kick, "Desk", 3, "Kick");

    {
        // The same strip under the same name in another program (a second host) is a clash,
        // not a replica.
        StripHolder other ("Desk", 3, 2, "Kick");
        ASSERT_TRUE (other.isReady());

        EXPECT_EQ (kick.getClashes(), (Strips { { 3, 2, "Kick" } }));
        EXPECT_EQ (kick.getNameTwins(), (Strips { { 3, 2, "Kick" } }));
        EXPECT_EQ (other.ask ("clashes"), (std::vector<std::string> { "3 2 Kick" }));

        // The other process notices a change by the table's generation and reads the new name.
        other.ask ("changed");
        kick.setName (juce::String::fromUTF8 ("Kick \xc3\xa9")); // UTF-8 on both sides
        EXPECT_EQ (other.ask ("changed"), (std::vector<std::string> { "yes" }));
        EXPECT_EQ (other.ask ("clashes"), (std::vector<std::string> { "3 2 Kick \xc3\xa9" }));
    }

    // A program that quits withdraws its strip.
    EXPECT_EQ (kick.getStripsOfOthers(), Strips {});
}

TEST (ConsoleStripRegistry, AnotherProcessGivenTheSameSerialAfterTheHeaderIsRewrittenIsStillSeen)
{
    ConsoleStripRegistry::Registration kick;
    hold (kick, "Desk", 3, "Kick");

    // Another program of the user's overwrites the table's header: the next look starts the table
    // afresh, and the next registration, in another process, is given this one's serial again.
    const juce::File file (juce::String (std::getenv ("QUILLMERE_STRIP_TABLE")));
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.write ("garbage!", 8);
        out.flush();
    }

    StripHolder other ("Desk", 5, 4, "Snare");
    ASSERT_TRUE (other.isReady());

    // The instance's next change publishes its record again.
    kick.setName ("Kick2");
    EXPECT_EQ (kick.getStripsOfOthers(), (Strips { { 5, 4, "Snare" } }));
    EXPECT_EQ (other.ask ("others"), (std::vector<std::string> { "3 2 Kick2" }));
}

TEST (ConsoleStripRegistry, TheStripsOfAKilledProcessAreReleased)
{
    for (const auto reaped : { true, false })
    {
        SCOPED_TRACE (reaped ? "reaped" : "not yet reaped");
        ConsoleStripRegistry::Registration kick;
        hold (kick, "Desk", 3, "Kick");

        StripHolder crashing ("Desk", 3, 2, "Snare");
        ASSERT_TRUE (crashing.isReady());
        ASSERT_EQ (kick.getClashes(), (Strips { { 3, 2, "Snare" } }));

        // The window's timer learns of it with no change written by anyone.
        ChangeCounter::Follower window (ConsoleStripRegistry::getChanges());
        ConsoleStripRegistry::lookForChanges();
        window.catchUp();
        crashing.kill (reaped);

        EXPECT_TRUE (waitForChange (window));
        EXPECT_EQ (kick.getClashes(), Strips {});
    }
}

TEST (ConsoleStripRegistry, AFullTableLeavesAnInstanceUnseenUntilARecordFrees)
{
    const juce::TemporaryFile file;
    StripTable table (file.getFile()), otherModule (file.getFile());
    ConsoleStripRegistry::Registration reader (otherModule);
    hold (reader, "Desk", 1, "Reader");

    std::vector<std::unique_ptr<ConsoleStripRegistry::Registration>> others;

    for (int i = 1; i < StripTable::capacity; ++i)
    {
        others.push_back (std::make_unique<ConsoleStripRegistry::Registration> (table));
        hold (*others.back(), "Desk", 2, "Other");
    }

    ConsoleStripRegistry::Registration late (table);
    hold (late, "Desk", 1, "Late");

    EXPECT_EQ (reader.getClashes(), Strips {});
    EXPECT_EQ (late.getClashes(), (Strips { { 1, 0, "Reader" } })); // it still sees the others

    // The next change after a record frees publishes it.
    others.pop_back();
    late.setName ("Late 2");
    EXPECT_EQ (reader.getClashes(), (Strips { { 1, 0, "Late 2" } }));
}

TEST (ConsoleStripRegistry, RecordsNoInstanceCouldHaveWrittenAreSkippedAndCleared)
{
    const juce::TemporaryFile file;
    StripTable table (file.getFile());
    ConsoleStripRegistry::Registration reader (table), written (table);
    hold (reader, "Desk", 1, "Reader");
    hold (written, "Desk", 2, "Twin");

    // Any program of the user's may write the file: bytes that are not UTF-8, a zero inside a
    // name, or bytes over every record after the header.
    const struct
    {
        const char* description;
        std::string find, replacement;
        bool overwriteAll;
    } cases[] = {
        { "no change", "Twin", "Twin", false },
        { "not UTF-8", "Twin", "\xff\xfe\xc3\x28", false },
        { "a zero inside", "Twin", std::string ("Tw\0n", 4), false },
        { "random bytes", "", "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        written.setName ("Twin");
        written.setStrip (2, 1);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.getFile().loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());

        if (c.overwriteAll)
        {
            juce::Random random (42);

            // Everything after the table's header, which is 32 bytes long.
            for (size_t i = 32; i < bytes.getSize(); ++i)
                data[i] = (char) random.nextInt (256);
        }
        else
        {
            const auto* end = data + bytes.getSize();
            auto* found = std::search (data, data + bytes.getSize(), c.find.begin(), c.find.end());
            ASSERT_NE (found, end);
            std::copy (c.replacement.begin(), c.replacement.end(), found);
        }

        // Written in place, as another process's mapping would write it.
        juce::FileOutputStream out (file.getFile());
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.write (bytes.getData(), bytes.getSize());
        out.flush();

        const auto seen = c.replacement == "Twin";
        EXPECT_EQ (reader.getStripsOfOthers(), seen ? (Strips { { 2, 1, "Twin" } }) : Strips {});

        // What was cleared leaves room: the next change is published again.
        written.setStrip (3, 2);
        EXPECT_EQ (reader.getStripsOfOthers(), (Strips { { 3, 2, "Twin" } }));
    }
}

TEST (ConsoleStripRegistry, AWindowsLookNeverWaitsForAProcessHoldingTheTable)
{
    const juce::TemporaryFile file;
    StripTable table (file.getFile());

    // Another process holds the table's lock and does not let go (a host stopped in a
    // debugger): a second open of the file is locked out as another process is.
    const auto other = ::open (file.getFile().getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (other, 0);
    ASSERT_EQ (::flock (other, LOCK_EX), 0);

    auto look = std::async (std::launch::async, [&]
                            { table.lookForChanges(); });
    const auto returned = look.wait_for (std::chrono::seconds (2)) == std::future_status::ready;

    ::flock (other, LOCK_UN);
    ::close (other);
    look.wait();
    EXPECT_TRUE (returned);
}
