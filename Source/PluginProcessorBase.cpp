/*
 * Answers the host's fixed questions for an audio processor: no MIDI in or out, no tail, one
 * program named after the plug-in, and channels named by number. It also numbers the AAX plug-in
 * type of a main bus layout by its position among the preferred channel configurations.
 */
#include "PluginProcessorBase.h"

// The bus layout goes to juce::AudioProcessor; the name is kept for getName and getProgramName.
PluginProcessorBase::PluginProcessorBase (const BusesProperties& buses, const juce::String& nameOfPlugin)
    : juce::AudioProcessor (buses)
    , pluginName (nameOfPlugin)
{
}

const juce::String PluginProcessorBase::getName() const { return pluginName; }

void PluginProcessorBase::prepareToPlay (double, int) {}

void PluginProcessorBase::releaseResources() {}

double PluginProcessorBase::getTailLengthSeconds() const { return 0.0; }

bool PluginProcessorBase::acceptsMidi() const { return false; }

bool PluginProcessorBase::producesMidi() const { return false; }

// There is one program at index 0, so setting or renaming a program changes nothing.
int PluginProcessorBase::getNumPrograms() { return 1; }

int PluginProcessorBase::getCurrentProgram() { return 0; }

void PluginProcessorBase::setCurrentProgram (int) {}

const juce::String PluginProcessorBase::getProgramName (int) { return pluginName; }

void PluginProcessorBase::changeProgramName (int, const juce::String&) {}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String PluginProcessorBase::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }

// Names count from 1, so channel index 2 is named "3".
const juce::String PluginProcessorBase::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }

bool PluginProcessorBase::isInputChannelStereoPair (int) const { return true; }

bool PluginProcessorBase::isOutputChannelStereoPair (int) const { return true; }
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

juce::int32 PluginProcessorBase::getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet& mainInputLayout,
                                                                 const juce::AudioChannelSet& mainOutputLayout,
                                                                 bool idForAudioSuite) const
{
    // JUCE's default numbers the type from the layouts' positions in its own format list,
    // which gives other identifiers than those the plug-in has always had.
    const short configurations[][2] = { JucePlugin_PreferredChannelConfigurations };
    // Each configuration is a pair of input and output channel counts.
    const auto numConfigurations = juce::numElementsInArray (configurations);

    int number = 0;

    // The first configuration whose counts equal the layouts' sizes wins, so stereo in and out
    // matches {2, 2}.
    while (number < numConfigurations
           && (configurations[number][0] != mainInputLayout.size() || configurations[number][1] != mainOutputLayout.size()))
        ++number;

    // The wrapper asks only for layouts that match a preferred configuration.
    jassert (number < numConfigurations);

    // The match at position 1 outside AudioSuite gives 0x6a636161 + 1 = 0x6a636162.
    return (idForAudioSuite ? 0x6a796161 /* 'jyaa' */ : 0x6a636161 /* 'jcaa' */) + number;
}
