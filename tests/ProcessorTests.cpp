/*
 * Tests QuillmereAudioProcessor against a virtual MIDI port backend. They cover what it reports to
 * a host, that audio and MIDI pass through it bit for bit, and which blocks reach the "Tarn16
 * Automation" output as the device model, channel, name and parameters change and when the
 * instance is destroyed. Each test configures the fixture's processor through setMidiOutput,
 * channel and setDevice. It then reads the blocks the backend recorded, as hex strings, or checks
 * that none were recorded.
 */
#include "QuillmereAudioProcessor.h"

#include "support/HostRecorder.h"
#include "support/TestHelpers.h"
#include "support/VirtualMidiPortBackend.h"

#include <gtest/gtest.h>

using namespace testing_helpers;
using Strings = std::vector<std::string>;

namespace
{
    /** A processor with the Tarn16's default ports and a second pair present. */
    struct ProcessorTest : public ::testing::Test
    {
        ProcessorTest()
        {
            ports.install();
            ports.addInputPort ("Other In");
            ports.addInputPort ("Tarn16 Automation");
            ports.addOutputPort ("Other Out");
            ports.addOutputPort ("Tarn16 Automation");
        }

        // Only blocks recorded for the "Tarn16 Automation" port count, so anything sent to "Other
        // Out" is ignored; hex turns each block into one string.
        Strings sent() const { return hex (ports.getSentBlocks ("Tarn16 Automation")); }

        VirtualMidiPortBackend ports;
        // Declared after ports, so it is destroyed first while the backend still exists; the
        // destruction tests rely on this to see the last blocks and the closed ports.
        std::unique_ptr<QuillmereAudioProcessor> processor = std::make_unique<QuillmereAudioProcessor>();
    };

    template<typename Sample>
    void expectBitExactPassThrough (QuillmereAudioProcessor& processor, int numChannels)
    {
        juce::AudioBuffer<Sample> buffer (numChannels, 512);
        // A fixed seed makes the random samples the same on every run.
        juce::Random random (42);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, (Sample) (random.nextDouble() * 2.0 - 1.0));

        // Denormals, infinities and NaN pass untouched as well.
        buffer.setSample (0, 0, std::numeric_limits<Sample>::denorm_min());
        // Infinity and NaN make the later check a bit comparison, since NaN never compares equal
        // to itself.
        buffer.setSample (0, 1, std::numeric_limits<Sample>::infinity());
        buffer.setSample (0, 2, std::numeric_limits<Sample>::quiet_NaN());

        juce::AudioBuffer<Sample> original;
        original.makeCopyOf (buffer);

        juce::MidiBuffer midi;
        // A note-on at sample 10 shows that the MIDI buffer keeps its event even though
        // acceptsMidi is false.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);

        processor.processBlock (buffer, midi);

        // memcmp compares bit patterns, so a denormal flushed to zero or a changed NaN payload
        // would fail.
        for (int c = 0; c < numChannels; ++c)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (Sample) * (size_t) buffer.getNumSamples()), 0) << "channel " << c;

        // Asserted so that begin() is never dereferenced on an empty buffer.
        ASSERT_EQ (midi.getNumEvents(), 1);
        EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
    }
}

TEST_F (ProcessorTest, AnswersTheHost)
{
    auto& p = *processor;

    EXPECT_EQ (p.getName(), "Quillmere");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // With a single program, any index set is ignored and 0 stays current.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (int index : { -1, 0, 1, 7 })
        EXPECT_EQ (p.getProgramName (index), "Quillmere");

    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getProgramName (0), "Quillmere");

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
    EXPECT_TRUE (p.isInputChannelStereoPair (0));
    EXPECT_TRUE (p.isOutputChannelStereoPair (5));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Default buses: one stereo input "Input" and one stereo output "Output", both active from
    // the start, so that no wrapper offers them to hosts as optional.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());

    // Two parameters, in their fixed order, identified by index.
    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), 2);
    EXPECT_EQ (parameters[0], p.faderParameter);
    EXPECT_EQ (parameters[1], p.muteParameter);
    // A maximum length of 100 leaves the names untruncated.
    EXPECT_EQ (parameters[0]->getName (100), "Level");
    EXPECT_EQ (parameters[1]->getName (100), "Cut");

    // A new instance: no ports, no device, channel 0, nothing sent.
    EXPECT_EQ (p.connection.midiInput(), nullptr);
    EXPECT_EQ (p.connection.midiOutput(), nullptr);
    EXPECT_EQ (p.device, nullptr);
    EXPECT_EQ (p.channel.load(), 0);
    EXPECT_TRUE (p.getChannelName().isEmpty());
}

TEST_F (ProcessorTest, AudioPassesBitExactAndMidiIsUntouched)
{
    // Device, output and channel are all set, so pass-through is checked with the sending path
    // live, not on an idle instance.
    processor->setDevice ("Tarn16");
    processor->setMidiOutput (1);
    processor->channel = 3;
    processor->prepareToPlay (48000.0, 512);

    // Double buffers are processed as well, although double precision is not offered to hosts.
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        expectBitExactPassThrough<float> (*processor, channels);
        expectBitExactPassThrough<double> (*processor, channels);
    }

    processor->releaseResources();
}

TEST_F (ProcessorTest, WithoutDeviceOrPortsParameterChangesSendNothing)
{
    processor->faderParameter->setValue (0.5f);
    processor->muteParameter->setValue (1.0f);
    processor->setChannelName ("Kick");
    // Without a device or an open output, every send path does nothing, yet the channel name is
    // still stored.
    processor->sendAllToDevice();

    EXPECT_TRUE (ports.getSentBlocks().empty());
    EXPECT_EQ (processor->getChannelName(), "Kick");
}

TEST_F (ProcessorTest, ChoosingAModelSendsNameMuteAndLevelInThisOrder)
{
    processor->setMidiOutput (1);
    processor->channel = 3;
    processor->setChannelName ("Kick");
    processor->faderParameter->setValue (1.0f);
    processor->muteParameter->setValue (1.0f);
    EXPECT_TRUE (ports.getSentBlocks().empty()); // no device yet

    processor->setDevice ("Tarn16");

    // Channel 3 is sent as index 2. For the level, 1.0 becomes the 8-bit level 255, split into
    // 0x7F (255 >> 1) on controller 0x02 and a nonzero low-bit byte on 0x22. The cut goes out on
    // 0x0C with 0x42 for on.
    EXPECT_EQ (sent(), (Strings { nameMessage (2, "Kick"), "B0 0C 02 B0 2C 42", "B0 02 7F B0 22 40" }));
}

TEST_F (ProcessorTest, TheSameModelKeepsItsDeviceAndSendsNothing)
{
    processor->setMidiOutput (1);
    processor->channel = 1;
    processor->setDevice ("Tarn16");
    auto* first = processor->device.get();
    // Clearing the record leaves only what the second setDevice sends.
    ports.clearSentBlocks();

    processor->setDevice ("Tarn16");

    EXPECT_EQ (processor->device.get(), first);
    EXPECT_TRUE (ports.getSentBlocks().empty());

    // The kept device keeps its level cache: an unchanged 8-bit level is not sent again.
    processor->faderParameter->setValue (0.0f);
    // Nothing is sent, so the cache filled by the first setDevice already holds this level.
    EXPECT_TRUE (ports.getSentBlocks().empty());
}

TEST_F (ProcessorTest, ModelNamesMatchExactlyAndOthersRemoveTheDevice)
{
    processor->setMidiOutput (1);
    processor->channel = 1;

    // Case changes, stray spaces, an empty name and an unknown model must all count as no device.
    for (const char* name : { "tarn16", "Tarn16 ", " Mira", "MIRA", "", "Tarn48XL" })
    {
        SCOPED_TRACE (name);
        // Each pass starts from a Mira, so every name is shown to remove a device that exists.
        processor->setDevice ("Mira");
        ASSERT_NE (processor->device, nullptr);
        ports.clearSentBlocks();

        processor->setDevice (name);
        EXPECT_EQ (processor->device, nullptr);

        // Although the output is open, neither change can be sent without a device.
        processor->faderParameter->setValue (0.9f);
        processor->setChannelName ("X");
        EXPECT_TRUE (ports.getSentBlocks().empty());
    }
}

TEST_F (ProcessorTest, ReplacingTheDeviceUnregistersTheOldOneFirst)
{
    // HostRecorder records the begin and end gestures the host hears, by parameter index.
    HostRecorder host (*processor);
    processor->setDevice ("Tarn16");
    auto& manager = *processor->faderParameter->changeManager;

    // The old device is gone as a source: its pointer no longer begins a gesture.
    void* oldDevice = processor->device.get();
    processor->setDevice ("Tarn48-XL");
    ASSERT_NE (processor->device, nullptr);

    // If the new device was allocated at the old address, the old-pointer check proves nothing and
    // is skipped.
    if (oldDevice != processor->device.get())
    {
        manager.beginChange (oldDevice);
        EXPECT_FALSE (manager.isAnyActive());
    }

    manager.beginChange (processor->device.get());
    EXPECT_TRUE (manager.isAnyActive());
    manager.endChange (processor->device.get());
    // Exactly one begin and one end reached the host, both from the new device.
    EXPECT_EQ (host.count (HostRecorder::Event::Kind::begin, 0), 1);
    EXPECT_EQ (host.count (HostRecorder::Event::Kind::end, 0), 1);
}

TEST_F (ProcessorTest, DestructionBlanksTheStripBeforeTheDeviceGoesAndClosesThePorts)
{
    // The input is opened too, so the test can see that both port kinds close.
    processor->setMidiInput (1);
    processor->setMidiOutput (1);
    processor->channel = 5;
    processor->setDevice ("Tarn16");
    processor->setChannelName ("Vox");
    ports.clearSentBlocks();
    ASSERT_EQ (ports.getNumOpenInputs(), 1);
    ASSERT_EQ (ports.getNumOpenOutputs(), 1);

    processor.reset();

    // Channel 5 is index 4. The strip is blanked with an empty name as the only block, sent while
    // the device still exists.
    EXPECT_EQ (sent(), (Strings { nameMessage (4, "") }));
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

TEST_F (ProcessorTest, DestructionOfAMiraSendsNoBlankingMessage)
{
    processor->setMidiOutput (1);
    processor->channel = 5;
    processor->setDevice ("Mira");
    ports.clearSentBlocks();

    processor.reset();
    // Destroying a Mira-backed instance sends no blocks at all.
    EXPECT_TRUE (ports.getSentBlocks().empty());
}

TEST_F (ProcessorTest, ParametersCarryTheIdentifiersHostsStore)
{
    // The index in decimal, as hosts have always stored them; VST3 hosts store a hash of it
    // (48 and 49).
    EXPECT_EQ (processor->faderParameter->getParameterID(), "0");
    EXPECT_EQ (processor->muteParameter->getParameterID(), "1");
}
