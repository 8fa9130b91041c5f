#include "QuillmereAudioProcessor.h"
#include "HostMessageThread.h"
#include "QuillmereSettingsChunk.h"

#include "Devices/DeviceCatalogue.h"
#include "Editor/QuillmereAudioProcessorEditor.h"

// JUCE's default buses, one stereo "Input" and one stereo "Output", but active from the start:
// the LV2 wrapper marks the ports of a bus that is inactive by default as optional, and a host
// may then see no audio ports at all or leave them unconnected. The VST2, VST3 and AAX wrappers
// choose their layout from the preferred channel configurations, whatever the buses start as.
QuillmereAudioProcessor::QuillmereAudioProcessor()
    : PluginProcessorBase (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                           "Quillmere")
{
    // Hosts store the parameters under their index, "0" and "1". LV2 names a parameter by a
    // Turtle name, which cannot start with a digit: both would become the same name there, so
    // LV2 gets words, which its hosts list in the same order.
    const auto forLv2 = wrapperType == wrapperType_LV2;

    auto fader = std::make_unique<FaderParameter> (forLv2 ? "level" : "0");
    faderParameter = fader.get();
    addParameter (fader.release());

    auto mute = std::make_unique<BooleanParameter> (forLv2 ? "mute" : "1");
    muteParameter = mute.get();
    addParameter (mute.release());

    faderParameter->addListener (this);
    muteParameter->addListener (this);

    stripRegistration.onVoiceTakenOver = [this]
    { voiceTakeover.post(); };
}

QuillmereAudioProcessor::~QuillmereAudioProcessor()
{
    // First, with no lock held: waits for a reconnection in progress on the watcher's thread.
    connection.stopWatching();

    // Where a replica of this track stays on the strip, it speaks from now on, and this
    // instance's blank name below is not sent.
    stripRegistration.withdraw();

    {
        // Blank the linked strip while the device still exists.
        const juce::ScopedLock sl (linkLock);
        sendChannelNameToDevice ({});
    }

    {
        std::shared_ptr<QuillmereBaseDevice> departing;

        {
            const juce::ScopedLock sl (linkLock);
            departing = deviceSlot.replace (nullptr);
        }

        // Ends the device's gestures, telling the host, with no lock held.
    }

    // On another thread than the message thread the device left the host's news of its gestures'
    // ends to the message thread, which would come too late: the host hears it now.
    faderParameter->changeManager->reportPendingNow();
    muteParameter->changeManager->reportPendingNow();

    // The blank name, and whatever else waits, goes out before the port closes.
    connection.close();
}

//==============================================================================
void QuillmereAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) { setWaitingValues(); }

void QuillmereAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) { setWaitingValues(); }

void QuillmereAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) { setWaitingValues(); }

void QuillmereAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) { setWaitingValues(); }

void QuillmereAudioProcessor::setWaitingValues() noexcept
{
    // The wrapper hears the change on this thread: JUCE's VST3 wrapper hands it to the host as
    // an output parameter change of this block, its VST2 wrapper as an automation call. The
    // broadcast sends it on to the console as any other change, which keeps the fader and the
    // value in step.
    for (auto* parameter : { static_cast<juce::AudioProcessorParameter*> (faderParameter),
                             static_cast<juce::AudioProcessorParameter*> (muteParameter) })
    {
        if (const auto value = hostValues.take (parameter->getParameterIndex()))
            if (*value != parameter->getValue())
                parameter->setValueNotifyingHost (*value);
    }
}

bool QuillmereAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* QuillmereAudioProcessor::createEditor()
{
    return new QuillmereAudioProcessorEditor (*this);
}

//==============================================================================
void QuillmereAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (settingsLock);

    QuillmereSettingsChunk::Settings settings;
    // The wanted ports, open or not: a project saved while the console is away keeps its link.
    const auto ports = connection.getPortState();
    settings.midiInName = ports.wantedInName;
    settings.midiOutName = ports.wantedOutName;
    settings.level = faderParameter->getValue();
    settings.muted = muteParameter->getValue() != 0.0f;
    settings.channel = channel.load();
    settings.modelName = getDeviceModelName();

    {
        const juce::ScopedLock dl (linkLock);
        const auto saved = stripName.forSaving();
        settings.channelName = saved.name;
        settings.nameFollowsTrack = saved.followsTrack;
    }

    destData = QuillmereSettingsChunk::write (settings);
}

void QuillmereAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto settings = QuillmereSettingsChunk::read (data, sizeInBytes);

    if (! settings.has_value())
        return;

    // Let go of after the lock: a device replaced by the restore ends its gestures then.
    std::shared_ptr<QuillmereBaseDevice> departing;
    const juce::ScopedLock sl (settingsLock);

    // The name and the port come to the registry before anything is sent, so that a replica of
    // a track restored already joins it quietly and the console hears the restore once.
    {
        const juce::ScopedLock dl (linkLock);
        auto restoredName = stripName;
        restoredName.restored (settings->channelName.value_or (juce::String()), settings->nameFollowsTrack);
        stripRegistration.setName (restoredName.getName());
    }

    if (settings->midiOutName.has_value() && settings->midiOutName->isNotEmpty())
        stripRegistration.setPort (*settings->midiOutName);

    // What the chunk leaves out keeps its current value, but for the names: an absent model
    // means the first of the catalogue (an empty one asks for no device), and an absent port
    // or channel name reads as empty.
    setChannel (settings->channel.value_or (channel.load()));

    departing = setDeviceLocked (settings->modelName.value_or (getModelNameForIndex (0)));

    // A port the chunk does not name is the model's default for the restored channel.
    const auto wantedPort = [&] (const std::optional<juce::String>& stored, PortDirection direction)
    {
        if (stored.has_value() && stored->isNotEmpty())
            return *stored;

        return direction == PortDirection::input ? getDefaultMidiInputName (channel.load())
                                                 : getDefaultMidiOutputName (channel.load());
    };

    const auto wantedOutput = wantedPort (settings->midiOutName, PortDirection::output);

    if (wantedOutput.isNotEmpty())
        stripRegistration.setPort (wantedOutput);

    connection.restorePorts (wantedPort (settings->midiInName, PortDirection::input), wantedOutput);

    // Restored without telling the host: it is the host that asked for these values, and they
    // replace any of the console's that still wait for the audio thread.
    hostValues.clear();
    faderParameter->setValue (settings->level.value_or (faderParameter->getValue()));
    sendLevelToDevice();

    const auto muted = settings->muted.value_or (muteParameter->getValue() != 0.0f);
    muteParameter->setValue (muted ? 1.0f : 0.0f);
    sendMuteToDevice();

    {
        const juce::ScopedLock dl (linkLock);
        stripName.restored (settings->channelName.value_or (juce::String()), settings->nameFollowsTrack);
        channelNameChanged();
        sendChannelNameToDevice (stripName.getName());
    }
}

//==============================================================================
void QuillmereAudioProcessor::setMidiInputByName (const juce::String& name)
{
    connection.choosePort (PortDirection::input, name);
}

void QuillmereAudioProcessor::setMidiInput (int index)
{
    setMidiInputByName (MidiPortSystem::getInputNames()[index]);
}

void QuillmereAudioProcessor::setMidiOutputByName (const juce::String& name)
{
    connection.choosePort (PortDirection::output, name);
}

void QuillmereAudioProcessor::setMidiOutput (int index)
{
    setMidiOutputByName (MidiPortSystem::getOutputNames()[index]);
}

juce::String QuillmereAudioProcessor::getDefaultMidiInputName (int channelToAsk)
{
    return askDevice (juce::String(), [&] (auto& d)
                      { return d.getDefaultMidiInputName (channelToAsk); });
}

juce::String QuillmereAudioProcessor::getDefaultMidiOutputName (int channelToAsk)
{
    return askDevice (juce::String(), [&] (auto& d)
                      { return d.getDefaultMidiOutputName (channelToAsk); });
}

juce::String QuillmereAudioProcessor::getDeviceModelName()
{
    return askDevice (juce::String(), [] (auto& d)
                      { return d.getModelName(); });
}

juce::String QuillmereAudioProcessor::getModelNameForIndex (int index)
{
    return DeviceCatalogue::getModelName (index);
}

int QuillmereAudioProcessor::getNumChannels()
{
    return askDevice (0, [] (auto& d)
                      { return d.getNumChannels(); });
}

bool QuillmereAudioProcessor::deviceShowsChannelNames()
{
    return askDevice (true, [] (auto& d)
                      { return d.supportsChannelNames(); });
}

std::shared_ptr<QuillmereBaseDevice> QuillmereAudioProcessor::setDeviceLocked (const juce::String& modelName)
{
    const juce::ScopedLock dl (linkLock);
    auto change = deviceSlot.chooseModel (modelName, getStripParameters());

    // The strip first: a replica of a track that another instance speaks for stays quiet.
    registerStrip();

    if (change.newDevice)
        sendAllToDevice();

    return std::move (change.departing);
}

void QuillmereAudioProcessor::setDevice (const juce::String& modelName)
{
    // Let go of after the lock, so that the old device ends its gestures with no lock held.
    std::shared_ptr<QuillmereBaseDevice> departing;
    const juce::ScopedLock sl (settingsLock);
    departing = setDeviceLocked (modelName);
}

void QuillmereAudioProcessor::setChannelName (const juce::String& name)
{
    const juce::ScopedLock sl (linkLock);

    // Sent and announced even when the name stays as it was: every name the window hands over
    // reaches the console.
    stripName.typed (name);
    channelNameChanged();
    sendChannelNameToDevice (stripName.getName());
}

juce::String QuillmereAudioProcessor::getChannelName()
{
    const juce::ScopedLock sl (linkLock);
    return stripName.getName();
}

bool QuillmereAudioProcessor::isChannelNameFollowingTrack()
{
    const juce::ScopedLock sl (linkLock);
    return stripName.isFollowingTrack();
}

void QuillmereAudioProcessor::channelNameChanged()
{
    stripRegistration.setName (stripName.getName());
    channelNameChanges.noteChange();
}

void QuillmereAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const juce::ScopedLock sl (linkLock);

    // A report without a name, or a rename that the strip shows the same way, sends nothing.
    if (! stripName.trackRenamed (properties.name))
        return;

    // Registered first: the second of two replicas renamed becomes one again before it sends,
    // and stays quiet.
    channelNameChanged();
    sendChannelNameToDevice (stripName.getName());
}

void QuillmereAudioProcessor::setChannel (int newChannel)
{
    channel = newChannel;
    registerStrip();
}

int QuillmereAudioProcessor::getZone (int channelToAsk)
{
    return askDevice (-1, [channelToAsk] (auto& d)
                      { return d.getZone (channelToAsk); });
}

void QuillmereAudioProcessor::registerStrip()
{
    const juce::ScopedLock sl (linkLock);
    const auto linkedChannel = channel.load();
    stripRegistration.setStrip (linkedChannel, getZone (linkedChannel));
}

void QuillmereAudioProcessor::sendLevelToDevice()
{
    if (stripRegistration.speaksToConsole())
        deviceSlot.sendLevel (channel, *faderParameter);
}

void QuillmereAudioProcessor::sendMuteToDevice()
{
    if (stripRegistration.speaksToConsole())
        deviceSlot.sendMute (channel, *muteParameter);
}

void QuillmereAudioProcessor::sendChannelNameToDevice (const juce::String& name)
{
    if (stripRegistration.speaksToConsole())
        deviceSlot.sendChannelName (channel, name);
}

void QuillmereAudioProcessor::sendAllToDevice()
{
    const juce::ScopedLock sl (linkLock);
    sendChannelNameToDevice (stripName.getName());
    sendMuteToDevice();
    sendLevelToDevice();
}

//==============================================================================
void QuillmereAudioProcessor::consoleMessagesArrived (juce::MidiBuffer& messages)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // Gestures left waiting while the host did not serve this thread are told once it does.
    const auto servedByHost = HostMessageThread::isServedByHost();

    if (servedByHost)
    {
        faderParameter->changeManager->reportPendingNow();
        muteParameter->changeManager->reportPendingNow();
    }

    if (messages.isEmpty())
        return;

    // The device parses under the lock, so that it is not replaced meanwhile, and is shared
    // until what it parsed has been applied: a device replaced on another thread meanwhile stays
    // the gesture source of its own gestures, and ends them when this lets go of it.
    std::shared_ptr<QuillmereBaseDevice> parser;
    QuillmereBaseDevice::ParameterChanges changes;

    {
        const juce::ScopedLock sl (linkLock);
        parser = device;

        if (parser != nullptr)
            changes = parser->parseIncomingMidi (channel.load(), messages);
    }

    if (parser == nullptr)
        return;

    // With no lock held: the host hears of the values and gestures now, and may take locks of
    // its own that a thread saving or restoring the state holds while it waits for ours. On a
    // message thread of the plug-in's own, calling the host at all is wrong (hosts keep state
    // per thread): the values go to the audio thread, which the host owns.
    if (servedByHost)
        parser->applyParameterChanges (changes);
    else
        parser->handOverParameterChanges (changes, hostValues);
}

void QuillmereAudioProcessor::consoleReached()
{
    sendAllToDevice();
}

void QuillmereAudioProcessor::portsAboutToBeChecked()
{
    // A send that gave up under contention may have left an older value in line; the current
    // one follows it (the level cache drops it if the console has it already).
    if (stripRegistration.speaksToConsole())
        deviceSlot.resendWhatGaveUp (channel, getStripParameters());
}

void QuillmereAudioProcessor::portsChanged()
{
    // The console this instance drives is the one behind the output port it wants.
    stripRegistration.setPort (connection.getPortState().wantedOutName);
}

void QuillmereAudioProcessor::parameterChanged (ParameterBroadcaster* broadcasterThatChanged)
{
    if (broadcasterThatChanged == faderParameter)
        sendLevelToDevice();
    else if (broadcasterThatChanged == muteParameter)
        sendMuteToDevice();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmereAudioProcessor();
}
