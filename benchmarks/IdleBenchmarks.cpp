// A session at rest: many linked instances with no automation, no console traffic and no
// window, the message loop running as a host runs it; what the process spends on them in CPU
// time and wake-ups, thread by thread, against as many empty JUCE plug-ins.

#include "../tests/support/VirtualMidiPortBackend.h"
#include "BenchmarkNames.h"
#include "EmptyAudioProcessor.h"
#include "QuillmereAudioProcessor.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace juce
{
    // JUCE's own step of its message loop on Linux (juce_linux_Messaging.cpp), which
    // runDispatchLoop repeats: it sleeps in the run loop's poll until an event comes.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int stripsPerPort = 8;

    double idleSeconds()
    {
        if (const auto* text = std::getenv ("QUILLMERE_BENCHMARK_IDLE_SECONDS"))
            if (const auto seconds = std::atof (text); seconds > 0.0)
                return seconds;

        return 60.0;
    }

    /** Runs the message loop as a host does for that long: asleep until something is posted.
        A thread of the benchmark's own posts the end, one wake-up in each run.
    */
    void runMessageLoopFor (double seconds)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));

        std::thread alarm ([done, end]
                           {
            std::this_thread::sleep_until (end);
            juce::MessageManager::callAsync ([done] { done->store (true); }); });

        while (! done->load())
            juce::dispatchNextMessageOnSystemQueue (false);

        alarm.join();
    }

    //==============================================================================
    /** The threads of the process, as the kernel counts them. */
    struct ThreadFigures
    {
        juce::String group;
        long long switches = 0; // voluntary and involuntary context switches
        long long cpuTicks = 0; // user and system time, in clock ticks
    };

    juce::String readFile (const juce::String& path)
    {
        std::ifstream in (path.toStdString());
        return juce::String (std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>()));
    }

    /** Who a thread is, from its name; the program's main thread runs the message loop. */
    juce::String groupOf (int tid, const juce::String& name)
    {
        if (tid == (int) getpid())
            return "message thread";

        if (name.startsWith ("JUCE Timer"))
            return "JUCE timer thread";

        if (name == "Port sender")
            return "port senders";

        if (name == "Port watcher")
            return "port watcher";

        if (name == "Virtual MIDI" || name.startsWith ("JUCE MIDI") || name.containsIgnoreCase ("alsa"))
            return "MIDI ports' threads";

        return "other threads";
    }

    std::map<int, ThreadFigures> sampleThreads()
    {
        std::map<int, ThreadFigures> threads;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        {
            const auto tid = entry.getFile().getFileName().getIntValue();
            const auto folder = entry.getFile().getFullPathName();
            ThreadFigures figures;
            figures.group = groupOf (tid, readFile (folder + "/comm").trim());

            for (const auto& line : juce::StringArray::fromLines (readFile (folder + "/status")))
                if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                    figures.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            // Fields 14 and 15, counted after the name in parentheses, which may hold spaces.
            const auto stat = juce::StringArray::fromTokens (readFile (folder + "/stat").fromLastOccurrenceOf (")", false, false), true);

            if (stat.size() > 13)
                figures.cpuTicks = stat[12].getLargeIntValue() + stat[13].getLargeIntValue();

            threads[tid] = figures;
        }

        return threads;
    }

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }

    /** What one side spent at rest, summed over its rounds. */
    struct Spent
    {
        double seconds = 0.0, cpuSeconds = 0.0;
        std::map<juce::String, long long> switches, cpuTicks;

        long long totalSwitches() const
        {
            long long sum = 0;

            for (const auto& [group, count] : switches)
                sum += count;

            return sum;
        }
    };

    /** Measures the process at rest for that long, as it is now, and adds it to spent. */
    void measureAtRest (Spent& spent, double seconds)
    {
        const auto before = sampleThreads();
        const auto cpuBefore = processCpuSeconds();
        const auto start = Clock::now();

        runMessageLoopFor (seconds);

        const auto cpuAfter = processCpuSeconds();
        const auto after = sampleThreads();
        spent.seconds += std::chrono::duration<double> (Clock::now() - start).count();
        spent.cpuSeconds += cpuAfter - cpuBefore;

        // A thread born meanwhile counts from zero; one that ended meanwhile is lost, which a
        // session at rest does not see.
        for (const auto& [tid, figures] : after)
        {
            const auto it = before.find (tid);
            spent.switches[figures.group] += figures.switches - (it != before.end() ? it->second.switches : 0);
            spent.cpuTicks[figures.group] += figures.cpuTicks - (it != before.end() ? it->second.cpuTicks : 0);
        }
    }

    //==============================================================================
    /** A session's plug-ins: Quillmere instances linked to a desk of 8 strips a port, each with
        the input and output of its strip's port open, or as many empty JUCE plug-ins.
    */
    std::vector<std::unique_ptr<juce::AudioProcessor>> makeSession (VirtualMidiPortBackend& ports, int numInstances, bool quillmere)
    {
        std::vector<std::unique_ptr<juce::AudioProcessor>> session;

        for (int i = 0; i < numInstances; ++i)
        {
            if (! quillmere)
            {
                session.push_back (std::make_unique<EmptyAudioProcessor>());
                continue;
            }

            auto p = std::make_unique<QuillmereAudioProcessor>();
            const auto port = "Desk " + juce::String (i / stripsPerPort + 1);
            p->setDevice ("Tarn48-XL");
            p->setChannel (i % stripsPerPort + 1);
            p->setChannelName ("Trk " + juce::String (i + 1));
            p->setMidiInputByName (port);
            p->setMidiOutputByName (port);
            session.push_back (std::move (p));
        }

        // What linking sent is written, and the senders have gone back to sleep (they look for
        // more at short intervals for a while after traffic).
        ports.waitUntilSent();
        runMessageLoopFor (0.5);
        return session;
    }

    void idleSession (benchmark::State& state, int numInstances)
    {
        const auto totalSeconds = idleSeconds();
        const auto rounds = (int) juce::jlimit (1.0, 6.0, std::ceil (totalSeconds / 10.0));
        const auto secondsPerRound = totalSeconds / rounds;

        for (auto _ : state)
        {
            VirtualMidiPortBackend ports;
            ports.install();

            for (int i = 0; i < (numInstances + stripsPerPort - 1) / stripsPerPort; ++i)
            {
                ports.addInputPort ("Desk " + juce::String (i + 1));
                ports.addOutputPort ("Desk " + juce::String (i + 1));
            }

            // Rounds alternate which side goes first, so that both see the same machine.
            Spent product, baseline;

            for (int round = 0; round < rounds; ++round)
            {
                for (int turn = 0; turn < 2; ++turn)
                {
                    const auto quillmere = (round + turn) % 2 == 0;
                    auto session = makeSession (ports, numInstances, quillmere);
                    measureAtRest (quillmere ? product : baseline, secondsPerRound);
                }
            }

            const auto percentOfOneCore = [] (const Spent& s)
            { return 100.0 * s.cpuSeconds / s.seconds; };

            const auto perSecond = [] (const Spent& s, long long count)
            { return (double) count / s.seconds; };

            benchmark_names::setRow (state, "CPU in % of one core", percentOfOneCore (product), percentOfOneCore (baseline));
            benchmark_names::setRow (state, "wake-ups per second", perSecond (product, product.totalSwitches()), perSecond (baseline, baseline.totalSwitches()));

            const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

            for (const auto* group : { "message thread", "JUCE timer thread", "port senders", "port watcher", "MIDI ports' threads", "other threads" })
            {
                const juce::String g (group);
                benchmark_names::setRow (state, std::string ("wake-ups per second, ") + group, perSecond (product, product.switches[g]), perSecond (baseline, baseline.switches[g]));
                benchmark_names::setRow (state, std::string ("CPU in % of one core, ") + group,
                                         100.0 * (double) product.cpuTicks[g] / ticksPerSecond / product.seconds,
                                         100.0 * (double) baseline.cpuTicks[g] / ticksPerSecond / baseline.seconds);
            }
        }
    }

    [[maybe_unused]] const bool registered = []
    {
        for (const auto numInstances : { 48, 96 })
            benchmark::RegisterBenchmark (benchmark_names::rows ("7 idle", std::to_string (numInstances) + " instances at rest").c_str(), idleSession, numInstances)
                ->Iterations (1)
                ->Repetitions (1);

        return true;
    }();
}
