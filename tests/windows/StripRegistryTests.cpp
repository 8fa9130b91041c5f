#include "ConsoleStripRegistry.h"
#include "Devices/DeviceCatalogue.h"
#include "StripTable.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

// The strips instances hold, seen across Windows processes through the table's named mapping
// and named mutex, as the instances of two hosts (or of a host's sandboxes) see each other.
// The same program, started with --hold-strip, is the other process.

namespace
{
    using Strips = std::vector<std::string>;

    /** "channel zone name" for each strip, as the holder writes them. */
    Strips describe (const std::vector<ConsoleStripRegistry::Strip>& strips)
    {
        Strips lines;

        for (const auto& strip : strips)
            lines.push_back (std::to_string (strip.channel) + " " + std::to_string (strip.zone) + " " + strip.name.toStdString());

        return lines;
    }

    /** Waits, pumping nothing, until the condition holds or ten seconds pass. */
    template<typename Condition>
    bool waitFor (Condition&& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (20);
        }

        return true;
    }

    /** Another process of this program holding one strip. It writes the strips that clash with
        its own into a file every few milliseconds, and ends when the stop file appears (or after
        a minute); the test can also kill it, as a host crashes.
    */
    class StripHolder final
    {
    public:
        StripHolder (const char* port, int channel, int zone, const char* name)
        {
            folder.createDirectory();
            const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            started = process.start (juce::StringArray { exe.getFullPathName(), "--hold-strip", folder.getFullPathName(), port, juce::String (channel), juce::String (zone), name }, 0);
        }

        ~StripHolder()
        {
            folder.getChildFile ("stop").create();

            if (started && ! process.waitForProcessToFinish (10000))
                process.kill();

            folder.deleteRecursively();
        }

        bool isStarted() const { return started; }

        /** The clashes the holder last wrote, or "(none written)". */
        Strips clashes() const
        {
            const auto text = folder.getChildFile ("clashes").loadFileAsString();

            if (! text.endsWith ("end\n"))
                return { "(none written)" };

            Strips lines;

            for (const auto& line : juce::StringArray::fromLines (text.dropLastCharacters (4)))
                if (line.isNotEmpty())
                    lines.push_back (line.toStdString());

            return lines;
        }

        /** Ends the process at once, as a crash does: it withdraws nothing. */
        void crash()
        {
            process.kill();
            process.waitForProcessToFinish (10000);
        }

    private:
        const juce::File folder = juce::File::createTempFile ("holder");
        juce::ChildProcess process;
        bool started = false;
    };

    /** The other process: holds the strip and writes its clashes until told to stop. */
    int holdStrip (const juce::File& folder, const char* port, int channel, int zone, const char* name)
    {
        ConsoleStripRegistry::Registration registration;
        registration.setPort (juce::String::fromUTF8 (port));
        registration.setStrip (channel, zone);
        registration.setName (juce::String::fromUTF8 (name));

        const auto output = folder.getChildFile ("clashes");

        for (int round = 0; round < 3000 && ! folder.getChildFile ("stop").exists(); ++round)
        {
            juce::String text;

            for (const auto& line : describe (registration.getClashes()))
                text << juce::String::fromUTF8 (line.c_str()) << "\n";

            // Written whole and then moved into place, so that the test never reads half of it.
            const auto next = folder.getChildFile ("clashes.next");
            next.replaceWithText (text + "end\n", false, false, "\n");
            next.moveFileTo (output);
            juce::Thread::sleep (20);
        }

        return 0;
    }
} // namespace

TEST (WindowsStripRegistry, InstancesInTwoProcessesSeeEachOthersStripsAndACrashedOnesAreReleased)
{
    const auto kickName = juce::String::fromUTF8 ("Kick \xc3\xa9");
    ConsoleStripRegistry::Registration kick;
    kick.setPort ("Desk");
    kick.setStrip (3, DeviceCatalogue::getZone (DeviceCatalogue::tarn16, 3));
    kick.setName (kickName);

    // The same strip under another name in a second program: a clash, both ways.
    StripHolder other ("Desk", 3, 2, "Snare");
    ASSERT_TRUE (other.isStarted());

    EXPECT_TRUE (waitFor ([&]
                          { return describe (kick.getClashes()) == Strips { "3 2 Snare" }; }))
        << testing::PrintToString (describe (kick.getClashes()));
    EXPECT_TRUE (waitFor ([&]
                          { return other.clashes() == Strips { "3 2 Kick \xc3\xa9" }; }))
        << testing::PrintToString (other.clashes());

    // A change reaches the other process.
    kick.setName ("Kick2");
    EXPECT_TRUE (waitFor ([&]
                          { return other.clashes() == Strips { "3 2 Kick2" }; }))
        << testing::PrintToString (other.clashes());

    // A crashed program withdrew nothing; its strip is released all the same.
    other.crash();
    EXPECT_TRUE (waitFor ([&]
                          { return kick.getClashes().empty(); }));
    EXPECT_EQ (kick.getStripsOfOthers().size(), 0u);
}

TEST (WindowsStripRegistry, TwoModulesInOneProcessShareOneTable)
{
    // Two modules of one process (the VST2 and the VST3 copy of the plug-in) each open the
    // table: each is a table object of its own on the same name.
    const auto name = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillmere-test-modules-" + juce::String ((int) GetCurrentProcessId()));
    StripTable vst2 (name), vst3 (name);
    ASSERT_TRUE (vst2.isShared());
    ASSERT_TRUE (vst3.isShared());

    const auto slot = vst2.publish (-1, vst2.takeSerial(), "Desk", 5, 4, "Tom");
    ASSERT_GE (slot, 0);

    const auto seen = vst3.read();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].port, "Desk");
    EXPECT_EQ (seen[0].channel, 5);
    EXPECT_EQ (seen[0].zone, 4);
    EXPECT_EQ (seen[0].name, "Tom");
    EXPECT_EQ (seen[0].owner, vst3.getSelf());
}

int main (int argc, char** argv)
{
    if (argc == 7 && std::string (argv[1]) == "--hold-strip")
        return holdStrip (juce::File (juce::String::fromUTF8 (argv[2])), argv[3], std::atoi (argv[4]), std::atoi (argv[5]), argv[6]);

    // A table of this run's own, which the holders it starts inherit.
    const auto table = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillmere-test-strips-" + juce::String ((int) GetCurrentProcessId()));
    _putenv_s ("QUILLMERE_STRIP_TABLE", table.getFullPathName().toRawUTF8());

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
