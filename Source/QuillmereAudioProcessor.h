#pragma once

#include "ConsoleStripRegistry.h"
#include "Devices/DeviceSlot.h"
#include "Parameters/BooleanParameter.h"
#include "Parameters/FaderParameter.h"
#include "Parameters/HostValueHandoff.h"
#include "Parameters/StripParameters.h"
#include "PluginProcessorBase.h"
#include "Ports/ConsoleConnection.h"
#include "StripName.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One plug-in instance: links a host track to one channel strip of a console.

    Owns the level and mute parameters (through its JUCE base), the connection to the console
    (its ports, the queue of its messages and the outbox of messages for it) and the console
    device of the chosen model, and keeps the linked channel and its name. Parameter changes go
    to the device on the thread that made them, which posts the message to the outbox without
    a lock; the output port's sender thread writes it. Messages from the console are handed to
    the device on the message thread as soon as it is free. Audio passes through untouched.

    Locks, always taken in this order when more than one is held: settingsLock, then the
    connection's, then linkLock. A host
    thread that changes a parameter takes none of them. None of them is held while the host is
    told of a value or a gesture: a host may hold a lock of its own while it saves or restores
    the state, and take the same lock when it is told.
*/
class QuillmereAudioProcessor final : public PluginProcessorBase
    , public ParameterBroadcaster::Listener
    , public ConsoleConnection::Listener
{
public:
    QuillmereAudioProcessor();
    ~QuillmereAudioProcessor() override;

    // The host's standard answers (getName, the programs, the tail, MIDI, the channel names and
    // the AAX plug-in type) moved to PluginProcessorBase.

    //==============================================================================
    /** Audio thread: leaves audio and MIDI untouched, and sets the console's values that wait
        in hostValues, so that the host hears of them from this thread. Takes no lock of the
        plug-in's, allocates nothing and never waits on a port.
    */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midiMessages) override;

    /** Audio thread, while the host bypasses the plug-in: the console's values still reach it. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midiMessages) override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** Saves the channel, model, wanted ports by name, channel name, level and mute in the
        host's project, as the chunk QuillmereSettingsChunk writes. Called by the host on a
        thread of its choosing.
    */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores what getStateInformation saved: the model, then the ports looked up by name
        (or the model's default names), then level, mute and channel name, each sent to the
        console. A chunk QuillmereSettingsChunk refuses changes nothing; a channel, level or
        mute the chunk leaves out keeps its current value. Any thread the host uses.
    */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The host's report of the track the instance sits on. A name, once reported, is kept as
        the track's name; while the channel name follows the track it becomes the channel name,
        fitted to the strip (StripName), and goes to the console at once. A report without a
        name (the host does not know it) changes nothing. JUCE calls it on the message thread;
        any other thread but a real-time one will do. Takes linkLock.
    */
    void updateTrackProperties (const TrackProperties& properties) override;

    //==============================================================================
    /** Makes the port of that name the wanted input and opens it in place of the open one
        (ConsoleConnection::choosePort); an empty name closes the input.
        Message thread or the host's state thread.
    */
    void setMidiInputByName (const juce::String& name);

    /** setMidiInputByName with the name at that index of the system's input list now. */
    void setMidiInput (int index);

    /** Makes the port of that name the wanted output and opens it; a console newly reached is
        told the channel name, the mute and the level. Message thread or the host's state thread.
    */
    void setMidiOutputByName (const juce::String& name);

    /** setMidiOutputByName with the name at that index of the system's output list now. */
    void setMidiOutput (int index);

    juce::String getDefaultMidiInputName (int channelToAsk);
    juce::String getDefaultMidiOutputName (int channelToAsk);
    juce::String getDeviceModelName();

    /** The catalogue's model name at an index (DeviceCatalogue), "Tarn16", "Tarn48-XL" or
        "Mira"; empty for any index outside 0 to 2.
    */
    static juce::String getModelNameForIndex (int index);

    /** The device's number of channel strips; 0 without a device. */
    int getNumChannels();

    /** Whether the device shows channel names on the console, or there is no device: the
        window then shows the channel name for editing. Any thread but a real-time one.
    */
    bool deviceShowsChannelNames();

    /** Chooses the console model by its exact catalogue name. The same model keeps its
        device and sends nothing; another creates the new device, which at once receives the
        channel name, the mute and the level; any other name leaves no device. The old device
        ends its gestures once the processor's locks are released.
        Message thread or the host's state thread.
    */
    void setDevice (const juce::String& modelName);

    /** The name the user gives the strip, which is stored and sent to the console's scribble
        strip. A name wins over the track's: later renames of the track leave it. An empty name
        goes back to following the track: the channel name becomes the track's name fitted to
        the strip, or stays empty while the host has reported none. Giving the name shown now
        makes it the user's too, and a name of one space keeps the strip blank. Not a real-time
        thread.
    */
    void setChannelName (const juce::String& name);
    juce::String getChannelName();

    /** Whether the channel name follows the track's name rather than being one the user gave. */
    bool isChannelNameFollowingTrack();

    /** Links the instance to a channel strip, from 1 (0 for none), and tells the instances on
        the same console which zone it drives. Sends nothing: the editor sends everything on the
        new channel next.
    */
    void setChannel (int newChannel);

    /** The zone of the console that the channel drives on the device's model, from 0; -1 for
        none, or without a device. Any thread but a real-time one.
    */
    int getZone (int channelToAsk);

    /** Sends the fader value to the device, if there is one and this instance speaks to the
        console (a replica of the same track may speak for it). Any thread, a host's audio
        thread included: takes no lock, allocates nothing and never waits on the port.
    */
    void sendLevelToDevice();

    /** Sends the mute state to the device, as the level. Any thread, as the level. */
    void sendMuteToDevice();

    /** Sends a name to the device, as the level. Any thread but a real-time one. */
    void sendChannelNameToDevice (const juce::String& name);

    /** Sends the channel name, the mute and the level, in this order. Not a real-time thread. */
    void sendAllToDevice();

    //==============================================================================
    /** The thread that set the parameter: forwards level and mute changes to the device. */
    void parameterChanged (ParameterBroadcaster* broadcasterThatChanged) override;

    /** Message thread, at its next turn after the console's messages arrive: hands the
        console's messages to the device to parse, with linkLock held, then applies what it asks of the parameters with no
        lock held. Where the host does not serve the message thread (HostMessageThread), the
        values go to the audio thread through hostValues instead, and no gesture is told.
    */
    void consoleMessagesArrived (juce::MidiBuffer& messages) override;

    /** A console newly reached on the output is told the channel name, the mute and the level,
        so that its strip matches the track. Message, state or port watcher thread.
    */
    void consoleReached() override;

    /** The port watcher's thread: sends the level or mute again where a send gave up under
        contention.
    */
    void portsAboutToBeChecked() override;

    /** Tells the instances on the same console which console this one wants. */
    void portsChanged() override;

    //==============================================================================
    // Members in the order of their locks: settingsLock, then connection's, then linkLock.

    /** Serialises the operations that replace the device and the state's save and restore,
        which the message thread and a host's state thread may run at the same time.
    */
    juce::CriticalSection settingsLock;

    FaderParameter* faderParameter = nullptr;
    BooleanParameter* muteParameter = nullptr;

    /** The level and mute as the device and the window are handed them when they are made.
        Any thread once the processor is made.
    */
    StripParameters getStripParameters() const noexcept { return { *faderParameter, *muteParameter }; }

    /** The console's values that wait for the audio thread to tell the host of them. */
    HostValueHandoff hostValues;

    /** The linked channel strip, from 1; 0 while none is chosen. Written by the editor and
        the state restore, read by sends on host threads.
    */
    std::atomic<int> channel { 0 };

    /** The ports to the console, the names wanted, their reconnection, the queue of the
        console's messages and the outbox. midiInput, midiOutput, midiInName, midiOutName,
        incomingMidi, incomingMidiLock, handleIncomingMidiMessage, PortState,
        getPortState and portStateChanges moved there.
    */
    ConsoleConnection connection { *this };

    /** The console device, and the way sends on every thread reach it without a lock. Its
        replacement is guarded by linkLock. The hand-over shares the device while it applies what
        the device parsed, so that a device replaced meanwhile on another thread stays a valid
        gesture source until then; the last holder deletes it, with no lock held.
    */
    DeviceSlot deviceSlot { connection.outbox };

    /** The console device that deviceSlot owns. Read it with linkLock held, or where nothing
        replaces it meanwhile.
    */
    const std::shared_ptr<QuillmereBaseDevice>& device { deviceSlot.getDevice() };

    /** Guards what links the instance to its console's strip: the replacement of the device in
        deviceSlot and stripName; and keeps the device in place while it parses. Host threads
        that change a parameter never take it: their sends reach the device through deviceSlot.
        Taken again by a thread that holds it (juce::CriticalSection is recursive): a switch to
        another model sends everything to the new device with it held, through sendAllToDevice,
        which takes it too. (It was called deviceLock while it guarded the device alone.)
    */
    juce::CriticalSection linkLock;

    /** The channel name, the host's name of the track and whether the one follows the other,
        with the rules by which they change; the processor sends and announces what it decides.
        Guarded by linkLock.
    */
    StripName stripName;

    /** Counts the changes of the channel name and of whether it follows the track, so that a
        window can notice them.
    */
    ChangeCounter channelNameChanges;

    /** This instance's strip among the instances on the same console, for their windows:
        the wanted output port, the channel and the channel name; and whether this instance
        speaks to the console or a replica of its track speaks for it. Its locks come after
        every lock of the processor, and nothing but voiceTakeover's post is called while they
        are held.
    */
    ConsoleStripRegistry::Registration stripRegistration;

private:
    /** Tells the console everything, at the message thread's next turn, once this instance
        speaks for a replica of its track that went.
    */
    class VoiceTakeover final : private juce::AsyncUpdater
    {
    public:
        explicit VoiceTakeover (QuillmereAudioProcessor& ownerToTell)
            : owner (ownerToTell)
        {
        }
        ~VoiceTakeover() override { cancelPendingUpdate(); }

        /** Any thread; takes no lock of ours. */
        void post() { triggerAsyncUpdate(); }

    private:
        void handleAsyncUpdate() override { owner.sendAllToDevice(); }

        QuillmereAudioProcessor& owner;
    };

    VoiceTakeover voiceTakeover { *this };

    /** With settingsLock held: setDevice's work, returning the device replaced, if any. */
    [[nodiscard]] std::shared_ptr<QuillmereBaseDevice> setDeviceLocked (const juce::String& modelName);

    void channelNameChanged();

    /** Tells the registry the channel and the zone it drives on the present model. Takes
        linkLock, under which the device is replaced, so that the last registration made is of
        the present channel and model.
    */
    void registerStrip();
    void setWaitingValues() noexcept;

    /** The device's answer, with linkLock held; the one given while there is no device. */
    template<typename Answer, typename Ask>
    Answer askDevice (Answer withoutDevice, Ask&& ask)
    {
        const juce::ScopedLock sl (linkLock);
        return device != nullptr ? static_cast<Answer> (ask (*device)) : withoutDevice;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereAudioProcessor)
};
