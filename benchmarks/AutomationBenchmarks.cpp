// Host automation to the console: the cost of one change on a host thread, and, for reference
// automation passes applied in real time, the bytes on the console's MIDI line, how long the
// console lags behind the host and what the host's audio thread spends.

#include "../tests/support/HeapAndLockCounter.h"
#include "../tests/support/LinkedConsole.h"
#include "BenchmarkNames.h"
#include "RealTimePass.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
    // Each timed iteration makes this many changes, and setCallsPerIteration is given the same
    // number so that the batch's time is reported per call.
    constexpr int changesPerBatch = 16384;

    /** Runs each iteration's batch of changes on a thread of its own, as a host's automation
        thread makes them, and times only the batch.
    */
    template<typename Change>
    void runOnHostThread (benchmark::State& state, Change&& change, const std::function<void()>& betweenBatches = {})
    {
        // A new host thread is started and joined on each iteration, but only the loop inside it
        // is timed, so creating and joining the thread stays out of the result.
        for (auto _ : state)
        {
            double seconds = 0.0;

            std::thread host ([&]
                              {
                const auto start = std::chrono::steady_clock::now();

                for (int i = 0; i < changesPerBatch; ++i)
                    change (i);

                // The thread writes seconds and the benchmark thread reads it only after join,
                // which orders the write before the read.
                seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); });

            host.join();
            // Manual time goes with the UseManualTime that the registration asks for; without it
            // the benchmark would time the thread's start and join as well.
            state.SetIterationTime (seconds);

            // Runs after the batch's time is recorded, so whatever it does between batches is not
            // counted in any batch.
            if (betweenBatches)
                betweenBatches();
        }

        benchmark_names::setCallsPerIteration (state, changesPerBatch);
    }

    /** Two levels that differ in their 8-bit value, and two that do not. */
    constexpr float changingLevels[] = { 0.25f, 0.75f };
    // These two floats are close enough to share one 8-bit level, which the check in automation
    // confirms at run time.
    constexpr float steadyLevels[] = { 0.4900f, 0.4901f };

    void automation (benchmark::State& state, const float* levels, bool levelChanges, bool withPorts)
    {
        // The left side is true when the two levels give different 8-bit values; a case whose
        // levels disagree with its levelChanges flag is marked as an error instead of passing
        // silently.
        if ((ConsoleSimulator::eightBitLevelOf (levels[0]) != ConsoleSimulator::eightBitLevelOf (levels[1])) != levelChanges)
            state.SkipWithError ("the case's levels do not do what its name says");

        LinkedConsole setup;
        // withPorts chooses between an instance linked with the console's ports open and one
        // linked without them, so the same changes can be timed with and without sending.
        auto& p = withPorts ? setup.link ("Tarn16", 3, "Ch3") : setup.linkWithoutPorts ("Tarn16", 3, "Ch3");
        auto* level = p.faderParameter;

        runOnHostThread (
            state, [&] (int i)
            { level->setValue (levels[i & 1]); },
            [&]
            { setup.ports.clearSentBlocks(); });
    }

    // The baseline for the automation cases: the same alternating changes on a plain JUCE
    // parameter with no console behind it.
    void bareParameter (benchmark::State& state)
    {
        juce::AudioParameterFloat parameter (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.0f);
        // Changes go through the base class pointer, as they do in the automation case.
        juce::AudioProcessorParameter* level = &parameter;

        runOnHostThread (state, [&] (int i)
                         { level->setValue (changingLevels[i & 1]); });
    }

    struct PerChange
    {
        double allocations = 0.0, locks = 0.0;
    };

    /** What one change allocates and locks on the host thread, over 1000 changes. */
    template<typename Change>
    PerChange countOnHostThread (Change&& change)
    {
        // Filled in by the host thread and read only after join.
        PerChange result;

        std::thread host ([&]
                          {
            // The counters are per thread, so the starting counts are taken on the host thread
            // itself, and work on other threads is left out.
            const auto allocations = HeapAndLockCounter::getThreadAllocations();
            const auto locks = HeapAndLockCounter::getThreadLocks();

            for (int i = 0; i < 1000; ++i)
                change (i);

            // The increase over the loop divided by its 1000 changes: 2500 allocations over 1000
            // changes gives 2.5 per change.
            result.allocations = (double) (HeapAndLockCounter::getThreadAllocations() - allocations) / 1000.0;
            result.locks = (double) (HeapAndLockCounter::getThreadLocks() - locks) / 1000.0; });

        host.join();
        return result;
    }

    void allocationsAndLocksPerChange (benchmark::State& state)
    {
        // Registered with one iteration and one repetition, so this body runs once and reports its
        // rows instead of a time.
        for (auto _ : state)
        {
            juce::AudioParameterFloat parameter (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.0f);
            juce::AudioProcessorParameter* bare = &parameter;
            const auto baseline = countOnHostThread ([&] (int i)
                                                     { bare->setValue (changingLevels[i & 1]); });

            const struct
            {
                const char* name;
                const float* levels;
                bool withPorts;
            } cases[] = {
                { "8-bit level changes", changingLevels, true },
                { "8-bit level unchanged", steadyLevels, true },
                { "no port open", changingLevels, false },
            };

            for (const auto& c : cases)
            {
                // A new setup for each case, so no case inherits the ports or state left by the
                // one before.
                LinkedConsole setup;
                auto* level = (c.withPorts ? setup.link ("Tarn16", 3, "Ch3") : setup.linkWithoutPorts ("Tarn16", 3, "Ch3")).faderParameter;
                const auto product = countOnHostThread ([&] (int i)
                                                        { level->setValue (c.levels[i & 1]); });

                // Each row sets the case's count beside the bare parameter's count for the same
                // changes.
                benchmark_names::setRow (state, std::string ("allocations, ") + c.name, product.allocations, baseline.allocations);
                benchmark_names::setRow (state, std::string ("mutex locks, ") + c.name, product.locks, baseline.locks);
            }
        }
    }

    /** The virtual port's own cost: the same six-byte level messages sent straight to the
        console's port, with nothing of the plug-in in between.
    */
    void portSendAlone (benchmark::State& state)
    {
        LinkedConsole setup;
        // The output is opened by finding the console's port name in the list of output names.
        auto output = MidiPortSystem::openOutput (MidiPortSystem::getOutputNames().indexOf (setup.console.getPortName()));

        // The two messages differ only in their third byte, so alternating them changes the level
        // on every send, as the automation cases do.
        const juce::uint8 low[] = { 0xb0, 0x02, 0x1f, 0xb0, 0x22, 0x40 }, high[] = { 0xb0, 0x02, 0x5f, 0xb0, 0x22, 0x40 };
        const juce::MidiMessage messages[] = { juce::MidiMessage (low, 6), juce::MidiMessage (high, 6) };

        runOnHostThread (
            state, [&] (int i)
            { output->sendMessageNow (messages[i & 1]); },
            [&]
            { setup.ports.clearSentBlocks(); });

        output.reset();
    }

    /** One automation change at a time on a host thread, each timed on its own, with the
        console's port at cable speed: the median and the worst of 100,000, and what the
        changes allocate and lock on that thread.
    */
    void perChangeAtCableSpeed (benchmark::State& state)
    {
        constexpr int numChanges = 100000;

        struct Timings
        {
            double medianNs = 0.0, worstNs = 0.0, allocations = 0.0, locks = 0.0;
            bool realTimePriority = false;
        };

        const auto timeEachChange = [] (const std::function<void (int)>& change)
        {
            Timings timings;
            // Storage for every timing is made before the thread starts, so filling it allocates
            // nothing during the timed changes or in the host thread's counts.
            std::vector<double> ns ((size_t) numChanges);

            std::thread host ([&]
                              {
                // Whether the raise worked is kept and reported, since timings taken at normal
                // priority are not comparable.
                timings.realTimePriority = real_time_pass::raiseToRealTimePriority();
                const auto allocations = HeapAndLockCounter::getThreadAllocations();
                const auto locks = HeapAndLockCounter::getThreadLocks();

                for (int i = 0; i < numChanges; ++i)
                {
                    const auto start = std::chrono::steady_clock::now();
                    change (i);
                    // Each change is timed on its own, so the clock reads are included in every
                    // sample, for the baseline as well as the product.
                    ns[(size_t) i] = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
                }

                timings.allocations = (double) (HeapAndLockCounter::getThreadAllocations() - allocations);
                timings.locks = (double) (HeapAndLockCounter::getThreadLocks() - locks); });

            host.join();
            std::sort (ns.begin(), ns.end());
            // After sorting, index size/2 is the median: with 100,000 samples it is element
            // 50,000; the last element is the worst.
            timings.medianNs = ns[ns.size() / 2];
            timings.worstNs = ns.back();
            return timings;
        };

        for (auto _ : state)
        {
            juce::AudioParameterFloat parameter (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.0f);
            juce::AudioProcessorParameter* bare = &parameter;
            const auto baseline = timeEachChange ([&] (int i)
                                                  { bare->setValue (changingLevels[i & 1]); });

            LinkedConsole setup;
            // Cable speed is set before the instance is linked, so every change below is sent at
            // that speed.
            setup.ports.setCableSpeed (true);
            auto* level = setup.link ("Tarn16", 3, "Ch3").faderParameter;
            const auto product = timeEachChange ([&] (int i)
                                                 { level->setValue (changingLevels[i & 1]); });

            benchmark_names::setRow (state, "median in ns", product.medianNs, baseline.medianNs);
            benchmark_names::setRow (state, "worst of 100,000 in µs", product.worstNs / 1000.0, baseline.worstNs / 1000.0);
            benchmark_names::setRow (state, "allocations in 100,000", product.allocations, baseline.allocations);
            benchmark_names::setRow (state, "mutex locks in 100,000", product.locks, baseline.locks);
            // The reference of 1.0 is the expected result: the host thread ran at real-time
            // priority.
            benchmark_names::setRow (state, "ran at real-time priority (1 yes, 0 no)", product.realTimePriority ? 1.0 : 0.0, 1.0);
        }
    }

    //==============================================================================
    // The reference passes: one port at cable speed, with 1, 8 or 16 instances on it.
    void realTimePass (benchmark::State& state, real_time_pass::Curve curve, int numInstances)
    {
        using benchmark_names::setRow;

        for (auto _ : state)
        {
            // The Tarn16 has 8 strips; 16 instances on one port are a Mira's 16 channels.
            const auto pass = real_time_pass::run ({ numInstances > 8 ? "Mira" : "Tarn16", { numInstances } }, curve);

            if (pass.fault.isNotEmpty())
                state.SkipWithError (pass.fault.toRawUTF8());

            // Each pass uses only one port, so its first line is the one reported.
            const auto& line = pass.ports.front();
            using real_time_pass::percentile;
            setRow (state, "bytes sent vs the minimum", (double) pass.bytes, (double) pass.minimumBytes);
            setRow (state, "load in B/s vs a MIDI cable, average", line.averageBytesPerSecond, real_time_pass::cableBytesPerSecond);
            setRow (state, "load in B/s vs a MIDI cable, busiest 100 ms", line.busiestBytesPerSecond, real_time_pass::cableBytesPerSecond);
            // Staleness is in seconds, so it is multiplied by 1000 and set beside the time one
            // turn of the strips takes on this line.
            setRow (state, "staleness in ms vs one turn of the strips, 50th percentile", 1000.0 * percentile (pass.staleness, 0.5), 1000.0 * line.turnSeconds);
            setRow (state, "staleness in ms vs one turn of the strips, 99th percentile", 1000.0 * percentile (pass.staleness, 0.99), 1000.0 * line.turnSeconds);
            setRow (state, "audio thread: ran at real-time priority (1 yes, 0 no)", pass.realTimePriority ? 1.0 : 0.0, 1.0);

            // The 1.0 percentile is the slowest block, compared with the time a block lasts.
            setRow (state, "audio thread: worst block in ms vs its duration", 1000.0 * percentile (pass.blockSeconds, 1.0), 1000.0 * real_time_pass::blockSeconds);
            setRow (state, "audio thread: worst block in ms vs bare JUCE parameters", 1000.0 * percentile (pass.blockSeconds, 1.0), 1000.0 * percentile (pass.bareBlockSeconds, 1.0));
            setRow (state, "audio thread: 99.9th percentile block in µs vs bare JUCE parameters", 1.0e6 * percentile (pass.blockSeconds, 0.999), 1.0e6 * percentile (pass.bareBlockSeconds, 0.999));
            // The reference is zero: the audio thread is expected to allocate nothing and take no
            // locks.
            setRow (state, "audio thread: allocations", (double) pass.allocations, 0.0);
            setRow (state, "audio thread: mutex locks", (double) pass.locks, 0.0);
        }
    }

    // The lambda runs during static initialisation, so every benchmark below is registered before
    // the benchmark runner starts.
    [[maybe_unused]] const bool registered = []
    {
        using benchmark_names::timed;

        // Each case becomes two benchmarks: the automation with these levels and ports, and its
        // baseline function.
        const struct
        {
            const char* name;
            const float* levels;
            bool levelChanges, withPorts;
            void (*baseline) (benchmark::State&);
        } cases[] = {
            { "8-bit level changes", changingLevels, true, true, bareParameter },
            { "8-bit level unchanged", steadyLevels, false, true, bareParameter },
            { "8-bit level changes, no port open", changingLevels, true, false, bareParameter },
            { "8-bit level changes, against the port's own send", changingLevels, true, true, portSendAlone },
        };

        for (const auto& c : cases)
        {
            // Both entries share a group and name and differ only in timed's last argument; both
            // use manual time because their times come from SetIterationTime.
            benchmark::RegisterBenchmark (timed ("2 host automation", c.name, false).c_str(), automation, c.levels, c.levelChanges, c.withPorts)->UseManualTime();
            benchmark::RegisterBenchmark (timed ("2 host automation", c.name, true).c_str(), c.baseline)->UseManualTime();
        }

        // These report counts as rows from one run, which already makes 1000 or 100,000 changes,
        // so more iterations would add nothing.
        benchmark::RegisterBenchmark (benchmark_names::rows ("2 host automation", "per change").c_str(), allocationsAndLocksPerChange)
            ->Iterations (1)
            ->Repetitions (1);

        benchmark::RegisterBenchmark (benchmark_names::rows ("2 host automation", "one change at a time, port at cable speed").c_str(), perChangeAtCableSpeed)
            ->Iterations (1)
            ->Repetitions (1);

        // Two curves by three instance counts gives six passes, named like "slow fade, 16
        // instances" or "sine sweep, 1 instance".
        for (const auto& [name, curve] : { std::pair<const char*, real_time_pass::Curve> { "sine sweep", real_time_pass::sineSweep }, { "slow fade", real_time_pass::slowFade } })
            for (int numInstances : { 1, 8, 16 })
                benchmark::RegisterBenchmark (benchmark_names::rows ("3 line", std::string (name) + ", " + std::to_string (numInstances) + (numInstances == 1 ? " instance" : " instances")).c_str(),
                                              realTimePass, curve, numInstances)
                    ->Iterations (1)
                    ->Repetitions (1);

        return true;
    }();
}
