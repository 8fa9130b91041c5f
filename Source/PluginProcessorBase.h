#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The host's standard answers of a plug-in that leaves audio as it is, keeps no tail, neither
    takes nor makes MIDI and has one program, kept apart from what the plug-in does.

    The program bears the plug-in's name, and channels are named by their number from 1, in
    stereo pairs. The AAX plug-in type of a bus layout is numbered from the preferred channel
    configurations, as the plug-in has always numbered it.

    Threads: JUCE's, as for any juce::AudioProcessor; every answer here is constant.
*/
class PluginProcessorBase : public juce::AudioProcessor
{
public:
    PluginProcessorBase (const BusesProperties& buses, const juce::String& nameOfPlugin);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    /** The AAX plug-in type of a main bus layout, which Pro Tools stores in its sessions:
        'jcaa' (or 'jyaa' for AudioSuite) plus the number of the layout's preferred channel
        configuration, so 0 for mono and 1 for stereo, numbered as the AAX wrapper finds them.
    */
    juce::int32 getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet& mainInputLayout,
                                                const juce::AudioChannelSet& mainOutputLayout,
                                                bool idForAudioSuite) const override;

private:
    const juce::String pluginName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessorBase)
};
