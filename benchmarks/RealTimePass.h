#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Host automation played back in real time to instances linked to consoles, as a session
    plays it: one value per 64-sample block at 48 kHz for the length of a pass, set on every
    instance in turn by an audio thread at real-time priority, with every console's port at
    cable speed. In the same blocks, before the instances, the audio thread sets as many bare
    JUCE parameters to the same values, so that the machine's own hiccups show in the baseline
    as much as in the product's figures.

    Shared by the line item (one port) and the studio-scale item (a desk of several ports).
    run() is called on the message thread, which it blocks for the pass.
*/
namespace real_time_pass
{
    constexpr int samplesPerBlock = 64;
    constexpr double blockSeconds = samplesPerBlock / 48000.0;
    constexpr double cableBytesPerSecond = 31250.0 / 10.0;     // 8 data bits, a start and a stop bit
    constexpr double levelMessageSeconds = 6 * 10.0 / 31250.0; // 1.92 ms on the line

    /** The pass's length in seconds: 10, or what QUILLMERE_BENCHMARK_PASS_SECONDS says, for a
        quick run.
    */
    double getPassSeconds();

    /** The level (0.0 to 1.0) of one instance in one block of a pass of numBlocks blocks. */
    using Curve = float (*) (int block, int numBlocks, int instance, int numInstances);

    /** A full-range sine whose frequency sweeps from 0.1 Hz to 10 Hz over the pass on a
        logarithmic scale; each instance starts at another phase.
    */
    float sineSweep (int block, int numBlocks, int instance, int numInstances);

    /** A fade from the bottom to the top over the whole pass. */
    float slowFade (int block, int numBlocks, int instance, int numInstances);

    /** The consoles: one port each, named after its place, with that many instances linked
        to the port's first strips, as the model's channels 1, 2, ...
    */
    struct Desk
    {
        juce::String model;
        std::vector<int> instancesOnPort;
    };

    struct PortFigures
    {
        double averageBytesPerSecond = 0.0;
        double busiestBytesPerSecond = 0.0; // in the busiest 100 ms, by when the bytes were handed to the port
        double turnSeconds = 0.0;           // one level message for every strip on the port
    };

    struct Figures
    {
        long long bytes = 0;
        long long minimumBytes = 0; // one six-byte message per change of an instance's 8-bit level
        std::vector<PortFigures> ports;

        /** From a change of the 8-bit level to the end of the first message of that instance
            handed to the line after it, which carries that value or a newer one; in seconds and
            in turns of the instance's port, and the part of it before the message was handed
            to the line, in turns.
        */
        std::vector<double> staleness, stalenessInTurns, waitInTurns;

        std::vector<double> blockSeconds, bareBlockSeconds; // the audio thread's time per block

        /** Per block, how long the audio thread was not running from the start of the bare
            parameters to the end of the instances: wall time less the thread's CPU time, which
            shows when the system or the hypervisor took the CPU away in the middle of a block.
        */
        std::vector<double> offCpuSeconds;
        long long allocations = 0, locks = 0; // the audio thread's, for the instances
        long long pageFaults = 0;             // the audio thread's, over the pass
        bool realTimePriority = false;
        juce::String fault; // the first thing a console rejected, if any
    };

    /** Links the desk's instances, plays the pass to them and measures it. */
    Figures run (const Desk& desk, Curve curve);

    /** The value below which that fraction of the values lie; 1.0 gives the largest. */
    double percentile (std::vector<double> values, double fraction);

    double mean (const std::vector<double>& values);

    /** Gives the calling thread the real-time priority a host gives its audio thread, where
        the system allows it, so that ordinary threads do not preempt it; false where it cannot.
    */
    bool raiseToRealTimePriority();
}
