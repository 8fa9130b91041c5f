#pragma once

#include "../ChangeCounter.h"
#include "ConsoleOutbox.h"
#include "PortWatcher.h"

#include <juce_events/juce_events.h>

/** One instance's connection to its console: the input and output ports, the names of the
    ports it wants, their reconnection, the queue of the console's messages and the outbox of
    messages for the console.

    Ports are chosen by name, in the window, by the host's restore of a project or as a model's
    default, and the connection keeps wanting a port whether or not it is open: a port that is
    absent or refuses to open is opened as soon as the port watcher sees it listed. Messages
    from the console are queued on the driver's thread and handed to the listener on the
    message thread at its next turn, so that a move on the desk reaches the host as soon as the
    host's thread can take it.

    Locks: portsLock guards the ports, their names and what was learnt opening them;
    incomingMidiLock guards the queue and, for the driver's thread, which input is open.
    portsLock comes before incomingMidiLock, and nothing is taken while incomingMidiLock is
    held. The listener is told that the console is reached with portsLock held, so that the
    ports are seen open only once the console has been sent everything; its other calls come
    with no lock of the connection's held.
*/
class ConsoleConnection final : public MidiPortSystem::Input::Callback
    , private juce::AsyncUpdater
    , private PortWatcher::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Message thread, at its next turn after messages from the console arrive: the
            messages that arrived since the last call, in order; possibly none. They are dropped
            afterwards.
        */
        virtual void consoleMessagesArrived (juce::MidiBuffer& messages) = 0;

        /** The console behind the output knows nothing of this strip yet: an output was
            chosen and opened, or the ports came back after they went away. The listener sends
            it everything, and may take only locks that come after portsLock. On the thread that
            opened the port: message, state or port watcher.
        */
        virtual void consoleReached() = 0;

        /** The port watcher's thread, at the start of every round while the connection
            watches: a chance to send again what gave up under contention.
        */
        virtual void portsAboutToBeChecked() = 0;

        /** After every change of the ports or of the names wanted, on the thread that made it. */
        virtual void portsChanged() = 0;
    };

    /** The listener must outlive the connection, or call close first. */
    explicit ConsoleConnection (Listener& listenerToTell);

    /** Closes everything that close closes. */
    ~ConsoleConnection() override;

    /** Stops watching the system's ports; waits for a round in progress, so the caller must
        hold no lock the listener takes. Not a real-time thread.
    */
    void stopWatching();

    /** Stops watching, closes the input (no callback runs once it returns) and cancels a
        hand-over not yet made, then closes the output, which writes first what waits in the
        outbox. Message or state thread.
    */
    void close();

    //==============================================================================
    /** Makes the port of that name the one wanted in that direction and opens it in place of
        the open one, even if the system does not list it now; an empty name closes the port
        and wants none. A new input keeps the messages queued from the old one; a new output
        tells the listener the console is reached. Message thread or the host's state thread.
    */
    void choosePort (PortDirection direction, const juce::String& name);

    /** choosePort, only when the system lists a port of that name now: the window's choice,
        from a list that may be out of date. Returns whether it was listed.
    */
    bool chooseListedPort (PortDirection direction, const juce::String& name);

    /** The ports a restored project wants: a non-empty name becomes the wanted port of its
        direction and is opened if the system lists it now, with an empty queue; an empty name
        leaves that direction as it is. Tells the listener nothing of the console reached: the
        restore sends everything itself. Message thread or the host's state thread.
    */
    void restorePorts (const juce::String& inputName, const juce::String& outputName);

    //==============================================================================
    /** A consistent copy of the ports' state, for the window and the project. Any thread but a
        real-time one.
    */
    struct PortState
    {
        bool inputOpen = false, outputOpen = false;
        juce::String inName, outName;             // the open ports' names; a chosen output's stays if it fails
        juce::String wantedInName, wantedOutName; // what the instance waits for or holds
        bool outputWrittenByOthers = false;       // another program writes to the open output's port
        bool inputHeldByAnotherProgram = false;   // the wanted port failed to open: another program holds it
        bool outputHeldByAnotherProgram = false;
    };

    PortState getPortState() const;

    /** Counts the changes of getPortState, so that a window can notice them. */
    ChangeCounter portStateChanges;

    /** The open ports, for checks; null while closed. Any thread but a real-time one: the port
        may close as soon as this returns.
    */
    MidiPortSystem::Input* midiInput() const;
    MidiPortSystem::Output* midiOutput() const;

    /** Whether no message from the console waits in the queue. Any thread. */
    bool incomingMidiIsEmpty() const;

    /** What waits to be written to the output port: the newest level, mute and channel name
        not yet written, and the level cache. Attached to the output while that is open.
    */
    ConsoleOutbox outbox;

    //==============================================================================
    /** MIDI driver thread: queues a message from the open input; others are ignored. */
    void handleIncomingMidiMessage (MidiPortSystem::Input* source, const juce::MidiMessage& message) override;

    /** Message thread, at its next turn after a message arrived: hands the queue over. */
    void handleAsyncUpdate() override;

private:
    /** The port watcher's thread, about once a second while a port is wanted or open: closes an
        open port that the system no longer lists (its handle is dead), opens a wanted port that
        is not open as soon as the system lists it, and then tells the listener the console is
        reached again.
    */
    void portsListed (const juce::StringArray& inputNames, const juce::StringArray& outputNames) override;

    // With portsLock held.
    bool openNamed (PortDirection direction, const juce::String& name, bool emptyQueue);
    bool openIfListed (PortDirection direction, const juce::String& name);
    void replaceInput (std::unique_ptr<MidiPortSystem::Input> newInput, bool emptyQueue);
    void replaceOutput (std::shared_ptr<MidiPortSystem::Output> newOutput, const juce::String& name);
    void closeInput();
    void closeOutput (bool writeWhatWaits);
    void updateWatching();

    Listener& listener;

    mutable juce::CriticalSection portsLock;
    std::unique_ptr<MidiPortSystem::Input> input;

    /** Shared with the port's sender while it writes, so that a write stuck in a driver never
        leaves the sender with a closed port.
    */
    std::shared_ptr<MidiPortSystem::Output> output;
    juce::String midiInName, midiOutName;
    juce::String wantedMidiInName, wantedMidiOutName;                           // empty while none was ever wanted
    bool outputWrittenByOthers = false;                                         // asked of the output each watcher round
    bool inputHeldByAnotherProgram = false, outputHeldByAnotherProgram = false; // the last open by name

    mutable juce::CriticalSection incomingMidiLock;
    juce::MidiBuffer incomingMidi;

    void handOverQueue();

    // The queue is swapped into this buffer on the message thread, so that the driver thread never waits
    // while the listener handles the messages.
    juce::MidiBuffer drainedMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleConnection)
};
