// A studio's worth of instances: the line item's automation passes played to 1, 16, 48 and 96
// instances on desks of 1, 2, 6 and 12 console ports at cable speed, to see whether the audio
// thread's cost per instance stays flat and every port's strips keep their turn as the
// session grows.

#include "BenchmarkNames.h"
#include "RealTimePass.h"

#include <algorithm>
#include <string>

namespace
{
    // One case runs a single pass per iteration and writes each figure as a row beside the
    // reference it is read against. The reference is the bare parameters, zero, the cable's rate
    // or one turn.
    void studioPass (benchmark::State& state, real_time_pass::Curve curve, int numInstances, int numPorts)
    {
        using benchmark_names::setRow;
        using real_time_pass::percentile;

        for (auto _ : state)
        {
            // A Tarn16 on every port, eight of its strips linked on a desk, one for a lone instance.
            real_time_pass::Desk desk { "Tarn16", std::vector<int> ((size_t) numPorts, numInstances / numPorts) };
            const auto pass = real_time_pass::run (desk, curve);

            // The rows below are still set after a fault.
            if (pass.fault.isNotEmpty())
                state.SkipWithError (pass.fault.toRawUTF8());

            // The busiest port is chosen by average rate. The busiest 100 ms is taken separately,
            // over every port, in the loop that follows.
            const auto busiestPort = *std::max_element (pass.ports.begin(), pass.ports.end(), [] (const auto& a, const auto& b)
                                                        { return a.averageBytesPerSecond < b.averageBytesPerSecond; });
            double busiestWindow = 0.0;

            for (const auto& port : pass.ports)
                busiestWindow = std::max (busiestWindow, port.busiestBytesPerSecond);

            // The first port's turn stands for all of them, since every port carries the same
            // number of instances: 8 × 1.92 ms = 15.36 ms.
            const auto turnMs = 1000.0 * pass.ports.front().turnSeconds;

            benchmark_names::setKey (state, "instances", numInstances);
            benchmark_names::setKey (state, "ports", numPorts);

            setRow (state, "audio thread: worst block in µs vs bare JUCE parameters", 1.0e6 * percentile (pass.blockSeconds, 1.0), 1.0e6 * percentile (pass.bareBlockSeconds, 1.0));
            // Index of the longest block. Its off-CPU time shows how much of that block the thread
            // spent preempted.
            const auto worst = (size_t) (std::max_element (pass.blockSeconds.begin(), pass.blockSeconds.end()) - pass.blockSeconds.begin());
            setRow (state, "audio thread: worst block, its time off the CPU in µs vs the block", 1.0e6 * pass.offCpuSeconds[worst], 1.0e6 * pass.blockSeconds[worst]);
            setRow (state, "audio thread: 99.9th percentile block in µs vs bare JUCE parameters", 1.0e6 * percentile (pass.blockSeconds, 0.999), 1.0e6 * percentile (pass.bareBlockSeconds, 0.999));
            // Mean block time divided by the instance count. Flat values across the four desks
            // mean the cost grows linearly with the session.
            setRow (state, "audio thread: mean block per instance in ns vs bare JUCE parameters", 1.0e9 * real_time_pass::mean (pass.blockSeconds) / numInstances, 1.0e9 * real_time_pass::mean (pass.bareBlockSeconds) / numInstances);
            setRow (state, "audio thread: allocations", (double) pass.allocations, 0.0);
            setRow (state, "audio thread: mutex locks", (double) pass.locks, 0.0);
            setRow (state, "audio thread: page faults", (double) pass.pageFaults, 0.0);
            setRow (state, "audio thread: ran at real-time priority (1 yes, 0 no)", pass.realTimePriority ? 1.0 : 0.0, 1.0);
            setRow (state, "bytes sent vs the minimum", (double) pass.bytes, (double) pass.minimumBytes);
            setRow (state, "line: busiest port's load in B/s vs a MIDI cable, average", busiestPort.averageBytesPerSecond, real_time_pass::cableBytesPerSecond);
            setRow (state, "line: any port's load in B/s vs a MIDI cable, busiest 100 ms", busiestWindow, real_time_pass::cableBytesPerSecond);
            // Staleness in turns times the turn in ms gives milliseconds, so each port's own turn
            // is applied before the 99th percentile across ports.
            setRow (state, "staleness in ms vs one turn of a port's strips, 99th percentile", turnMs * percentile (pass.stalenessInTurns, 0.99), turnMs);
            setRow (state, "staleness in ms vs one turn of a port's strips, 99th percentile, before the line took it", turnMs * percentile (pass.waitInTurns, 0.99), turnMs);
        }
    }

    // Runs during static initialization, before the benchmark library's main lists the cases.
    [[maybe_unused]] const bool registered = []
    {
        const struct
        {
            int instances, ports;
        } desks[] = { { 1, 1 }, { 16, 2 }, { 48, 6 }, { 96, 12 } };

        // Two curves × four desks give eight cases.
        for (const auto& [name, curve] : { std::pair<const char*, real_time_pass::Curve> { "sine sweep", real_time_pass::sineSweep }, { "slow fade", real_time_pass::slowFade } })
            for (const auto& d : desks)
            {
                // Names such as "sine sweep, 16 instances on 2 ports", singular for one.
                const auto caseName = std::string (name) + ", " + std::to_string (d.instances) + (d.instances == 1 ? " instance on " : " instances on ")
                                      + std::to_string (d.ports) + (d.ports == 1 ? " port" : " ports");
                // One iteration and one repetition, so each case plays exactly one pass of
                // getPassSeconds.
                benchmark::RegisterBenchmark (benchmark_names::rows ("6 scale", caseName).c_str(), studioPass, curve, d.instances, d.ports)
                    ->Iterations (1)
                    ->Repetitions (1);
            }

        return true;
    }();
}
