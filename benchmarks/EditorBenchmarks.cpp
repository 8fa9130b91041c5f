// A session's windows: the editors of many instances opened one after another and kept open,
// the time each takes to open and paint once, and the heap each keeps, against as many empty
// editors of the same size.

#include "../tests/support/HeapAndLockCounter.h"
#include "../tests/support/VirtualMidiPortBackend.h"
#include "BenchmarkNames.h"
#include "EmptyAudioProcessor.h"
#include "OpenEditor.h"
#include "QuillmereAudioProcessor.h"

#include <chrono>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int numWindows = 48;

    struct Windows
    {
        double firstMs = 0.0, medianOthersMs = 0.0, worstOthersMs = 0.0;
        double firstKiB = 0.0, perExtraKiB = 0.0;
    };

    /** Opens one window for each instance, in turn, keeping every one open: each is made and
        painted once, as a host shows it, and the image it painted into is let go.
    */
    Windows openWindows (bool quillmere)
    {
        std::vector<std::unique_ptr<juce::AudioProcessor>> instances;

        for (int i = 0; i < numWindows; ++i)
        {
            if (quillmere)
            {
                auto p = std::make_unique<QuillmereAudioProcessor>();
                p->setDevice ("Tarn48-XL");
                p->setChannel (i % 8 + 1);
                p->setChannelName ("Trk " + juce::String (i + 1));
                instances.push_back (std::move (p));
            }
            else
            {
                instances.push_back (std::make_unique<EmptyAudioProcessor>());
            }
        }

        std::vector<OpenEditor> open;
        std::vector<double> openMs;
        long long heldBefore = HeapAndLockCounter::getLiveBytes(), heldAfterFirst = 0;

        for (auto& instance : instances)
        {
            const auto start = Clock::now();
            open.emplace_back (instance->createEditorIfNeeded());
            benchmark::DoNotOptimize (open.back()->createComponentSnapshot (open.back()->getLocalBounds()));
            openMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());

            if (open.size() == 1)
                heldAfterFirst = HeapAndLockCounter::getLiveBytes();
        }

        const auto heldAfterAll = HeapAndLockCounter::getLiveBytes();

        Windows w;
        w.firstMs = openMs.front();
        std::vector<double> others (openMs.begin() + 1, openMs.end());
        std::sort (others.begin(), others.end());
        w.medianOthersMs = others[others.size() / 2];
        w.worstOthersMs = others.back();
        w.firstKiB = (double) (heldAfterFirst - heldBefore) / 1024.0;
        w.perExtraKiB = (double) (heldAfterAll - heldAfterFirst) / (double) (numWindows - 1) / 1024.0;

        // Closed before their instances.
        open.clear();
        return w;
    }

    void editorsKeptOpen (benchmark::State& state)
    {
        for (auto _ : state)
        {
            // A system with no MIDI ports, so that nothing opens a port behind the figures.
            VirtualMidiPortBackend ports;
            ports.install();

            const auto product = openWindows (true);
            const auto baseline = openWindows (false);

            benchmark_names::setRow (state, "time to open and paint in ms, first window", product.firstMs, baseline.firstMs);
            benchmark_names::setRow (state, "time to open and paint in ms, median of the others", product.medianOthersMs, baseline.medianOthersMs);
            benchmark_names::setRow (state, "time to open and paint in ms, worst of the others", product.worstOthersMs, baseline.worstOthersMs);
            benchmark_names::setRow (state, "heap held by the first window in KiB", product.firstKiB, baseline.firstKiB);
            benchmark_names::setRow (state, "heap held per window after the first in KiB", product.perExtraKiB, baseline.perExtraKiB);
        }
    }

    [[maybe_unused]] const bool registered = []
    {
        benchmark::RegisterBenchmark (benchmark_names::rows ("8 editors", std::to_string (numWindows) + " windows opened in turn and kept open").c_str(), editorsKeptOpen)
            ->Iterations (1)
            ->Repetitions (1);

        return true;
    }();
}
