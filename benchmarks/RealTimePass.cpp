/*
 * Links QuillmereAudioProcessor instances to simulated consoles on a virtual MIDI backend, then
 * plays one curve value per block to them on a separate audio thread and times every block. In
 * each block the thread first sets bare JUCE parameters, then the instances, and records when each
 * instance's 8-bit level changed. After the thread is joined, the blocks the backend recorded give
 * each port's average and busiest-window byte rate. Each level change is then matched to the first
 * level message of that instance handed to the line afterwards, which gives its staleness. The
 * Studio lives until run returns, so the consoles and the instances stay linked for the whole
 * analysis.
 */
#include "RealTimePass.h"

#include "../tests/support/ConsoleSimulator.h"
#include "../tests/support/HeapAndLockCounter.h"
#include "QuillmereAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>

namespace real_time_pass
{
    namespace
    {
        // Width of the sliding window over handed times: the bytes found in it are divided by 0.1,
        // so 200 bytes in the busiest window give 2000 B/s.
        constexpr double windowSeconds = 0.1;

        /** The desk's consoles on one backend, installed for the process while this lives, and
            the instances linked to them. Members go in reverse order: the instances close their
            ports before the consoles and the backend go.
        */
        struct Studio
        {
            VirtualMidiPortBackend ports;
            std::vector<std::unique_ptr<ConsoleSimulator>> consoles;
            std::vector<std::unique_ptr<QuillmereAudioProcessor>> instances;
            // For each instance, in the order the instances were made, the index of its port in
            // desk.instancesOnPort. The analysis uses it to look up that instance's turn in
            // figures.ports.
            std::vector<int> portOfInstance;
        };

        /** Page faults the calling thread has taken so far, minor and major. */
        long long threadPageFaults() noexcept
        {
            rusage usage {};
            getrusage (RUSAGE_THREAD, &usage);
            // RUSAGE_THREAD counts only the calling thread, so other threads' faults stay out of
            // the audio thread's figure.
            return (long long) (usage.ru_minflt + usage.ru_majflt);
        }

        /** The calling thread's CPU time: a system call, never a lock or an allocation. */
        double threadCpuSeconds() noexcept
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
        }
    }

    double getPassSeconds()
    {
        // atof gives 0 for text that is not a number, so such text, like zero or a negative value,
        // falls back to the default. "0.5" gives a half-second pass.
        if (const auto* text = std::getenv ("QUILLMERE_BENCHMARK_PASS_SECONDS"))
            if (const auto seconds = std::atof (text); seconds > 0.0)
                return seconds;

        return 10.0;
    }

    float sineSweep (int block, int numBlocks, int instance, int numInstances)
    {
        const auto t = block * blockSeconds;
        // k makes the instantaneous frequency f0·e^(kt) reach f1 at the end of the pass. For 7500
        // blocks (10 s), k = ln 100 / 10 ≈ 0.46 per second.
        const auto f0 = 0.1, f1 = 10.0, k = std::log (f1 / f0) / (numBlocks * blockSeconds);
        // The phase is the integral of that frequency, in cycles, plus an offset of
        // instance/numInstances of a cycle. With 4 instances the offsets are 0, 0.25, 0.5 and
        // 0.75, spread evenly around the sine.
        const auto phase = f0 * (std::exp (k * t) - 1.0) / k + (double) instance / numInstances;
        return (float) (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * phase));
    }

    float slowFade (int block, int numBlocks, int, int)
    {
        // Block 0 gives 0.0 and the last block gives 1.0. With 7500 blocks, block 3749 gives
        // 3749/7499 ≈ 0.49993.
        return (float) block / (float) (numBlocks - 1);
    }

    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        // The index is fraction × size, truncated and clamped to the last element. For 1000
        // values, 0.99 picks index 990, and both 0.999 and 1.0 pick the largest.
        return values[std::min (values.size() - 1, (size_t) (fraction * (double) values.size()))];
    }

    double mean (const std::vector<double>& values)
    {
        double sum = 0.0;

        for (auto v : values)
            sum += v;

        // An empty vector gives 0 rather than a division by zero.
        return values.empty() ? 0.0 : sum / (double) values.size();
    }

    bool raiseToRealTimePriority()
    {
        sched_param parameters {};
        // Ten below the highest SCHED_FIFO priority. pthread_setschedparam fails, and this returns
        // false, where the process lacks the privilege.
        parameters.sched_priority = sched_get_priority_max (SCHED_FIFO) - 10;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
    }

    Figures run (const Desk& desk, Curve curve)
    {
        const auto passSeconds = getPassSeconds();
        // Truncated: a 10 s pass with 64/48000 s blocks gives 7500 blocks.
        const auto numBlocks = (int) (passSeconds / blockSeconds);

        Studio studio;

        // One console per port, named "Console port 1", "Console port 2" and so on. Each instance
        // later finds its console by that name.
        for (size_t port = 0; port < desk.instancesOnPort.size(); ++port)
            studio.consoles.push_back (std::make_unique<ConsoleSimulator> (studio.ports, "Console port " + juce::String ((int) port + 1)));

        // The consoles are made first, then the backend is installed, and only then are the
        // instances linked, by looking the console's port name up in MidiPortSystem's lists.
        studio.ports.install();
        studio.ports.setCableSpeed (true);

        int numInstances = 0;

        for (auto n : desk.instancesOnPort)
            numInstances += n;

        std::vector<QuillmereAudioProcessor*> instances;
        std::vector<int> lastLevel;

        for (size_t port = 0; port < desk.instancesOnPort.size(); ++port)
        {
            const auto& portName = studio.consoles[port]->getPortName();

            for (int strip = 1; strip <= desk.instancesOnPort[port]; ++strip)
            {
                // Linked as a user links an instance in the plug-in's window.
                studio.instances.push_back (std::make_unique<QuillmereAudioProcessor>());
                auto& p = *studio.instances.back();
                p.setDevice (desk.model);
                p.setChannel (strip);
                p.setChannelName ("Ch" + juce::String (strip));
                // indexOf gives the port's place in the system's input and output lists.
                p.setMidiInput (MidiPortSystem::getInputNames().indexOf (portName));
                p.setMidiOutput (MidiPortSystem::getOutputNames().indexOf (portName));
                p.sendAllToDevice();

                // i counts instances across all ports. The fader starts at block 0's value, and
                // lastLevel starts at its 8-bit level, so the pass, which begins at block 1,
                // counts only changes from that start.
                const auto i = (int) instances.size();
                p.faderParameter->setValue (curve (0, numBlocks, i, numInstances));
                instances.push_back (&p);
                lastLevel.push_back (ConsoleSimulator::eightBitLevelOf (p.faderParameter->getValue()));
                studio.portOfInstance.push_back ((int) port);
            }
        }

        // Drops the traffic of linking and of sendAllToDevice, so that the byte and window figures
        // cover only the pass.
        studio.ports.clearSentBlocks();

        std::vector<std::unique_ptr<juce::AudioParameterFloat>> bareParameters;

        // One bare parameter per instance, each with its own ID ("level0", "level1", ...), as the
        // baseline for the same number of setValue calls.
        for (int i = 0; i < numInstances; ++i)
            bareParameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level" + juce::String (i), 1 }, "Level", 0.0f, 1.0f, 0.0f));

        // Reserved and written once beforehand: the audio thread must neither allocate nor
        // take the page faults of fresh memory for the measurement. Per instance, when each
        // change of the 8-bit level was made.
        Figures figures;
        std::vector<std::vector<double>> changeTimes ((size_t) numInstances);
        const auto prepare = [numBlocks] (std::vector<double>& v)
        {
            // assign followed by clear keeps a capacity of numBlocks and has already written every
            // element, so the push_backs of the pass neither reallocate nor touch fresh pages.
            // Each vector gets at most one entry per block, numBlocks − 1 in all.
            v.assign ((size_t) numBlocks, 0.0);
            v.clear();
        };

        prepare (figures.blockSeconds);
        prepare (figures.bareBlockSeconds);
        prepare (figures.offCpuSeconds);

        for (auto& times : changeTimes)
            prepare (times);

        // Captures everything by reference. run blocks in join until the pass ends, so no capture
        // outlives it.
        std::thread audio ([&]
                           {
            // Called on this thread because the scheduling change applies only to the calling
            // thread.
            figures.realTimePriority = raiseToRealTimePriority();

            // The curve's maths runs through the whole pass once before it is counted, so that
            // the first blocks do not take the page faults of library code not yet run.
            [[maybe_unused]] volatile float sink = 0.0f;

            for (int block = 1; block < numBlocks; ++block)
                sink = curve (block, numBlocks, 0, numInstances);

            // Baselines are taken after the warm-up, so the faults, allocations and locks of the
            // warm-up are not counted.
            const auto pageFaults = threadPageFaults();
            const auto allocations = HeapAndLockCounter::getThreadAllocations();
            const auto locks = HeapAndLockCounter::getThreadLocks();
            const auto start = std::chrono::steady_clock::now();

            for (int block = 1; block < numBlocks; ++block)
            {
                // Deadlines are absolute from start, so a late block does not shift the ones after
                // it: block n wakes at n × 1.333 ms.
                std::this_thread::sleep_until (start + std::chrono::duration<double> (block * blockSeconds));

                const auto cpuStart = threadCpuSeconds();
                const auto bareStart = std::chrono::steady_clock::now();

                // setValue is called through the AudioProcessorParameter base, as for a host's
                // automation.
                for (int i = 0; i < numInstances; ++i)
                    static_cast<juce::AudioProcessorParameter*> (bareParameters[(size_t) i].get())->setValue (curve (block, numBlocks, i, numInstances));

                const auto blockStart = std::chrono::steady_clock::now();
                figures.bareBlockSeconds.push_back (std::chrono::duration<double> (blockStart - bareStart).count());
                // Read once per block. Every change in this block is stamped with this time, which
                // is compared later with the handedSeconds of the sent blocks.
                const auto now = studio.ports.getSeconds();

                for (int i = 0; i < numInstances; ++i)
                {
                    const auto value = curve (block, numBlocks, i, numInstances);
                    instances[(size_t) i]->faderParameter->setValue (value);

                    // The least that tells the console everything: one six-byte message per
                    // change of the 8-bit level.
                    const auto level = ConsoleSimulator::eightBitLevelOf (value);

                    if (level != lastLevel[(size_t) i])
                    {
                        // Six bytes per change. A value that stays in the same 8-bit step adds
                        // nothing, so a slow fade adds far fewer bytes than a sine.
                        figures.minimumBytes += 6;
                        changeTimes[(size_t) i].push_back (now);
                    }

                    lastLevel[(size_t) i] = level;
                }

                const auto blockEnd = std::chrono::steady_clock::now();
                figures.blockSeconds.push_back (std::chrono::duration<double> (blockEnd - blockStart).count());
                const auto cpuEnd = threadCpuSeconds();
                // cpuStart is read before bareStart and cpuEnd after blockEnd. The result is
                // clamped so that a CPU reading slightly larger than the wall interval gives zero,
                // not a negative.
                figures.offCpuSeconds.push_back (std::max (0.0, std::chrono::duration<double> (blockEnd - bareStart).count() - (cpuEnd - cpuStart)));
            }

            // Differences from the baselines, so only the timed blocks count.
            figures.allocations = HeapAndLockCounter::getThreadAllocations() - allocations;
            figures.locks = HeapAndLockCounter::getThreadLocks() - locks;
            figures.pageFaults = threadPageFaults() - pageFaults; });

        audio.join();

        const auto blocks = studio.ports.getSentBlocks();

        // Every recorded block on every port counts toward the total compared with minimumBytes.
        for (const auto& b : blocks)
            figures.bytes += (long long) b.bytes.size();

        for (size_t port = 0; port < desk.instancesOnPort.size(); ++port)
        {
            std::vector<const VirtualMidiPortBackend::SentBlock*> onPort;
            double bytes = 0.0;

            // A block belongs to this port when its port name matches the console's.
            for (const auto& b : blocks)
                if (b.port == studio.consoles[port]->getPortName())
                {
                    onPort.push_back (&b);
                    bytes += (double) b.bytes.size();
                }

            // The instances' demand on the line, in the busiest 100 ms.
            double busiestWindow = 0.0;

            // Two pointers over the port's blocks, in the order they were handed. first advances
            // until the window spans less than 0.1 s. Example: blocks handed at 0.00, 0.05 and
            // 0.12 s; at the third, first moves to the second block, and the window sums two
            // blocks.
            for (size_t first = 0, last = 0; last < onPort.size(); ++last)
            {
                while (onPort[last]->handedSeconds - onPort[first]->handedSeconds >= windowSeconds)
                    ++first;

                double inWindow = 0.0;

                for (auto i = first; i <= last; ++i)
                    inWindow += (double) onPort[i]->bytes.size();

                busiestWindow = std::max (busiestWindow, inWindow);
            }

            // turnSeconds is the instance count on the port times 1.92 ms: 8 instances give 15.36
            // ms.
            figures.ports.push_back ({ bytes / passSeconds, busiestWindow / windowSeconds, desk.instancesOnPort[port] * levelMessageSeconds });

            // Only the first malformed message is kept, from the lowest-numbered port that has
            // any.
            if (figures.fault.isEmpty() && ! studio.consoles[port]->getMalformedTraffic().isEmpty())
                figures.fault = studio.consoles[port]->getMalformedTraffic()[0];
        }

        // Each instance's own level messages, in the order they were handed to its port.
        std::map<const MidiPortSystem::Output*, std::vector<const VirtualMidiPortBackend::SentBlock*>> levelMessagesOf;

        // Level messages are the six-byte blocks whose second byte is below 8, grouped by the
        // output handle that sent them, which is each instance's own output.
        for (const auto& b : blocks)
            if (b.bytes.size() == 6 && b.bytes[1] < 8)
                levelMessagesOf[b.handle].push_back (&b);

        for (int i = 0; i < numInstances; ++i)
        {
            // operator[] yields an empty list for an instance that sent no level message, and then
            // none of its changes is matched.
            const auto& own = levelMessagesOf[instances[(size_t) i]->connection.midiOutput()];
            const auto turn = figures.ports[(size_t) studio.portOfInstance[(size_t) i]].turnSeconds;
            size_t next = 0;

            for (auto changed : changeTimes[(size_t) i])
            {
                // next never moves back, since changes are recorded in time order. Each change
                // takes the first own message handed at or after it; a change with no later
                // message adds no entry.
                while (next < own.size() && own[next]->handedSeconds < changed)
                    ++next;

                if (next < own.size())
                {
                    // Example: a change at 1.000 s, a message handed at 1.004 and ending at
                    // 1.0059, with a turn of 15.36 ms, gives a staleness of 5.9 ms (0.38 turns)
                    // and a wait of 0.26 turns.
                    figures.staleness.push_back (own[next]->seconds - changed);
                    figures.stalenessInTurns.push_back ((own[next]->seconds - changed) / turn);
                    figures.waitInTurns.push_back ((own[next]->handedSeconds - changed) / turn);
                }
            }
        }

        return figures;
    }
}
