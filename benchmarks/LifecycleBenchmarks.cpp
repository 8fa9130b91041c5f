// Instances and editors: creating and destroying them, and the heap they hold, against an
// empty JUCE plug-in and its editor.

#include "../tests/support/HeapAndLockCounter.h"
#include "../tests/support/LinkedConsole.h"
#include "BenchmarkNames.h"
#include "EmptyAudioProcessor.h"
#include "OpenEditor.h"

namespace
{
    // Builds the side under test: a Quillmere processor when quillmere is true, otherwise the
    // empty JUCE plug-in that serves as every baseline in this file.
    std::unique_ptr<juce::AudioProcessor> makeProcessor (bool quillmere)
    {
        if (quillmere)
            return std::make_unique<QuillmereAudioProcessor>();

        return std::make_unique<EmptyAudioProcessor>();
    }

    /** A system with no MIDI ports at all, so that nothing opens a port behind the figures. */
    struct NoPorts
    {
        // The backend is a member, so it exists before this body installs it; a NoPorts has to
        // live for the whole scope whose figures must not include port traffic.
        NoPorts() { ports.install(); }
        VirtualMidiPortBackend ports;
    };

    void createAndDestroy (benchmark::State& state, bool quillmere)
    {
        NoPorts system;

        for (auto _ : state)
        {
            // The processor is destroyed when this iteration ends, so each timed iteration covers
            // both its construction and its destruction.
            auto processor = makeProcessor (quillmere);
            benchmark::DoNotOptimize (processor.get());
        }
    }

    void createRestoreAndDestroy (benchmark::State& state, bool quillmere)
    {
        // One instance is linked to strip 3 of a Tarn16, and its state becomes the project that
        // every iteration restores, into a Quillmere processor or, for the baseline, into the
        // empty plug-in.
        LinkedConsole setup;
        juce::MemoryBlock project;
        setup.link ("Tarn16", 3, "Ch3").getStateInformation (project);
        long long n = 0;

        for (auto _ : state)
        {
            auto processor = makeProcessor (quillmere);
            processor->setStateInformation (project.getData(), (int) project.getSize());
            processor.reset();

            // Once every 1024 iterations (n at 1024, 2048, …), the blocks recorded as sent on the
            // ports are cleared while timing is paused, so that clearing stays out of the figures.
            if ((++n & 1023) == 0)
            {
                state.PauseTiming();
                setup.ports.clearSentBlocks();
                state.ResumeTiming();
            }
        }
    }

    /** Whatever the processor's createEditor makes, as a host opens and closes the window. */
    void openAndClose (benchmark::State& state, bool quillmere, bool paintOnce)
    {
        NoPorts system;
        auto processor = makeProcessor (quillmere);

        // The cast yields null for the empty plug-in, so only a Quillmere processor is given a
        // model and strip before its editor is shown.
        if (auto* q = dynamic_cast<QuillmereAudioProcessor*> (processor.get()))
        {
            q->setDevice ("Tarn16");
            q->channel = 3;
        }

        for (auto _ : state)
        {
            OpenEditor editor (processor->createEditorIfNeeded());

            if (paintOnce)
                benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));

            // The editor is closed inside the timed loop, so each iteration counts opening, the
            // optional paint and closing.
            editor.reset();
        }
    }

    //==============================================================================
    struct HeapUse
    {
        double heldKiB = 0.0, peakKiB = 0.0;
    };

    /** The heap one more object takes while it is made (peak) and keeps (held, averaged over
        eight), once a first one has warmed up the caches that all of them share.
    */
    template<typename Make>
    HeapUse measureHeap (Make&& make)
    {
        constexpr int count = 8;
        // This first object is thrown away at once; it only warms the shared caches, so those
        // caches are not charged to the objects that are measured.
        make();

        // The objects are kept alive until the function returns, so that the live bytes still
        // count them when held is computed.
        std::vector<decltype (make())> kept;
        const auto before = HeapAndLockCounter::getLiveBytes();
        HeapAndLockCounter::resetPeak();
        kept.push_back (make());
        // The peak covers the second object alone, measured from the live bytes just before it was
        // made.
        const auto peak = HeapAndLockCounter::getPeakBytes() - before;

        while (kept.size() < (size_t) count)
            kept.push_back (make());

        // Held is the growth over all eight kept objects divided by eight: for example, 80,000
        // bytes gives 10,000 bytes each, about 9.77 KiB.
        const auto held = (HeapAndLockCounter::getLiveBytes() - before) / count;
        return { (double) held / 1024.0, (double) peak / 1024.0 };
    }

    /** An instance as a restored project leaves it without its ports: model, channel, name. */
    std::unique_ptr<juce::AudioProcessor> makeSetUpProcessor (bool quillmere)
    {
        auto processor = makeProcessor (quillmere);

        if (auto* q = dynamic_cast<QuillmereAudioProcessor*> (processor.get()))
        {
            q->setDevice ("Tarn16");
            q->channel = 3;
            q->setChannelName ("Kick");
        }

        return processor;
    }

    void heapPerInstance (benchmark::State& state)
    {
        for (auto _ : state)
        {
            NoPorts system;
            const auto product = measureHeap ([]
                                              { return makeSetUpProcessor (true); });
            const auto baseline = measureHeap ([]
                                               { return makeSetUpProcessor (false); });

            benchmark_names::setRow (state, "heap held per instance in KiB", product.heldKiB, baseline.heldKiB);
            benchmark_names::setRow (state, "peak heap while creating one in KiB", product.peakKiB, baseline.peakKiB);
        }
    }

    void heapPerEditor (benchmark::State& state)
    {
        for (auto _ : state)
        {
            NoPorts system;

            // The processors exist before the measurement, which counts the editors alone, and
            // outlive the editors that it keeps.
            const auto measureEditors = [] (bool quillmere)
            {
                std::vector<std::unique_ptr<juce::AudioProcessor>> owners;

                // Nine owners, one for the warm-up editor and one for each of the eight kept
                // editors; next hands each owner out once, in order.
                while (owners.size() < 9)
                    owners.push_back (makeSetUpProcessor (quillmere));

                size_t next = 0;
                // The lambda holds owners and next by reference, which is sound because
                // measureHeap runs to its end before they go out of scope.
                return measureHeap ([&]
                                    { return OpenEditor (owners[next++]->createEditorIfNeeded()); });
            };

            const auto product = measureEditors (true);
            const auto baseline = measureEditors (false);

            benchmark_names::setRow (state, "heap held per open editor in KiB", product.heldKiB, baseline.heldKiB);
            benchmark_names::setRow (state, "peak heap while opening one in KiB", product.peakKiB, baseline.peakKiB);
        }
    }

    [[maybe_unused]] const bool registered = []
    {
        using benchmark_names::timed;

        for (bool baseline : { false, true })
            benchmark::RegisterBenchmark (timed ("5 lifecycle", "create and destroy an instance", baseline).c_str(), createAndDestroy, ! baseline);

        for (bool baseline : { false, true })
            benchmark::RegisterBenchmark (timed ("5 lifecycle", "create, restore a linked project, destroy", baseline).c_str(), createRestoreAndDestroy, ! baseline);

        for (bool paintOnce : { false, true })
            for (bool baseline : { false, true })
                benchmark::RegisterBenchmark (timed ("5 lifecycle", paintOnce ? "open, paint once, close the editor" : "open and close the editor", baseline).c_str(), openAndClose, ! baseline, paintOnce);

        // Memory figures are counters rather than times, so each runs a single iteration with a
        // single repetition.
        benchmark::RegisterBenchmark (benchmark_names::rows ("5 memory", "instance").c_str(), heapPerInstance)->Iterations (1)->Repetitions (1);
        benchmark::RegisterBenchmark (benchmark_names::rows ("5 memory", "editor").c_str(), heapPerEditor)->Iterations (1)->Repetitions (1);

        return true;
    }();
}
