#include "ConsoleConnection.h"

ConsoleConnection::ConsoleConnection (Listener& listenerToTell)
    : listener (listenerToTell)
{
    // Registered for the connection's life; the watcher lists ports only while it watches.
    PortWatcher::addListener (this);
}

ConsoleConnection::~ConsoleConnection()
{
    close();
}

void ConsoleConnection::stopWatching()
{
    PortWatcher::removeListener (this);
}

void ConsoleConnection::close()
{
    stopWatching();

    const juce::ScopedLock sl (portsLock);

    // No input callback may arrive once the queue and its lock are gone.
    closeInput();
    cancelPendingUpdate();

    // Whatever waits in the outbox goes out before the port closes.
    closeOutput (true);
}

//==============================================================================
void ConsoleConnection::choosePort (PortDirection direction, const juce::String& name)
{
    {
        const juce::ScopedLock sl (portsLock);

        // Messages still queued from the previous input are handed on at the message thread's
        // next turn, as they were posted when they arrived.
        if (direction == PortDirection::input)
            wantedMidiInName = name;
        else
            wantedMidiOutName = name;

        // The console behind the new output knows nothing of this strip yet.
        if (openNamed (direction, name, false) && direction == PortDirection::output)
            listener.consoleReached();

        updateWatching();
    }

    listener.portsChanged();
}

bool ConsoleConnection::chooseListedPort (PortDirection direction, const juce::String& name)
{
    if (! MidiPortSystem::isListed (direction, name))
        return false;

    choosePort (direction, name);
    return true;
}

void ConsoleConnection::restorePorts (const juce::String& inputName, const juce::String& outputName)
{
    {
        const juce::ScopedLock sl (portsLock);

        // Wanted even while absent: a port is opened when it appears.
        if (inputName.isNotEmpty())
        {
            wantedMidiInName = inputName;
            openIfListed (PortDirection::input, inputName);
        }

        if (outputName.isNotEmpty())
        {
            wantedMidiOutName = outputName;
            openIfListed (PortDirection::output, outputName);
        }

        updateWatching();
    }

    listener.portsChanged();
}

bool ConsoleConnection::openIfListed (PortDirection direction, const juce::String& name)
{
    // When none has the name, the open port is left as it was. A port opened this way starts
    // with an empty queue.
    if (! MidiPortSystem::isListed (direction, name))
        return direction == PortDirection::input ? (input != nullptr && midiInName == name)
                                                 : (output != nullptr && midiOutName == name);

    return openNamed (direction, name, true);
}

bool ConsoleConnection::openNamed (PortDirection direction, const juce::String& name, bool emptyQueue)
{
    // Of several ports of that name, the last that opens is taken. The new port opens before
    // the old one closes; a driver that refuses a second handle on a port it has open gets its
    // port once the old handle has closed.
    if (direction == PortDirection::input)
    {
        const auto open = [&]
        { return name.isEmpty() ? nullptr : MidiPortSystem::openInputNamed (name, this, &inputHeldByAnotherProgram); };

        auto newInput = open();

        if (newInput == nullptr && input != nullptr && name.isNotEmpty())
        {
            closeInput();
            newInput = open();
        }

        replaceInput (std::move (newInput), emptyQueue);
        return input != nullptr;
    }

    const auto open = [&]
    { return name.isEmpty() ? nullptr : std::shared_ptr<MidiPortSystem::Output> (MidiPortSystem::openOutputNamed (name, &outputHeldByAnotherProgram)); };

    auto newOutput = open();

    if (newOutput == nullptr && output != nullptr && name.isNotEmpty())
    {
        closeOutput (true);
        newOutput = open();
    }

    replaceOutput (std::move (newOutput), name);
    return output != nullptr;
}

void ConsoleConnection::replaceInput (std::unique_ptr<MidiPortSystem::Input> newInput, bool emptyQueue)
{
    auto* started = newInput.get();
    std::unique_ptr<MidiPortSystem::Input> oldInput;

    {
        // From here on the driver thread's source test passes for the new port alone.
        const juce::ScopedLock sl (incomingMidiLock);

        if (started != nullptr && emptyQueue)
            incomingMidi.clear();

        oldInput = std::exchange (input, std::move (newInput));
    }

    midiInName = started != nullptr ? started->getName() : juce::String();

    // The new port starts before the old one stops: JUCE's ALSA client ends its reading thread
    // when its last started input stops, and a start while that thread finishes its poll starts
    // none, so stopping first would leave no thread reading the new port.
    if (started != nullptr)
        started->start();

    if (oldInput != nullptr)
    {
        oldInput->stop();

        // Waits for a callback in progress, so this must not hold incomingMidiLock.
        oldInput.reset();
    }
}

void ConsoleConnection::closeInput()
{
    replaceInput (nullptr, false);
}

void ConsoleConnection::replaceOutput (std::shared_ptr<MidiPortSystem::Output> newOutput, const juce::String& name)
{
    // The old port closes when this returns, after the new one is attached; what waits in the
    // outbox is written to the old port first.
    outbox.detach();
    const auto oldOutput = std::exchange (output, std::move (newOutput));
    midiOutName = name;

    if (output != nullptr)
        outbox.attach (output);
}

void ConsoleConnection::closeOutput (bool writeWhatWaits)
{
    // Messages made while this port was current are written to it before it closes, unless
    // the port is gone; the sender is done with the port when detach returns.
    outbox.detach (writeWhatWaits);
    output.reset();
    midiOutName = {};
}

void ConsoleConnection::updateWatching()
{
    const auto needsWatching = wantedMidiInName.isNotEmpty() || wantedMidiOutName.isNotEmpty() || input != nullptr || output != nullptr;
    PortWatcher::setWatching (this, needsWatching);
    portStateChanges.noteChange();
}

//==============================================================================
void ConsoleConnection::portsListed (const juce::StringArray& inputNames, const juce::StringArray& outputNames)
{
    listener.portsAboutToBeChecked();

    auto reconnected = false;

    {
        const juce::ScopedLock sl (portsLock);

        // A port the system no longer lists is gone, whatever its handle says, and so is one the
        // system took away although a port of its name is back (an interface plugged in again
        // between two rounds): nothing more is sent to it, and the port is opened again as soon
        // as it is listed. A gone input whose wanted port is listed is replaced below, the new
        // port started before the old one stops, so that JUCE's ALSA client keeps a thread
        // reading.
        const auto inputGone = [&]
        { return input != nullptr && (! inputNames.contains (midiInName) || ! input->isAlive()); };

        const auto wantedInputListed = wantedMidiInName.isNotEmpty() && inputNames.contains (wantedMidiInName);

        if (inputGone() && ! wantedInputListed)
            closeInput();

        if (output != nullptr && (! outputNames.contains (midiOutName) || ! output->isAlive()))
            closeOutput (false);

        // Another program on the console's port can move the wrong strip: the window says so.
        outputWrittenByOthers = output != nullptr && output->isWrittenByOthers();

        if (wantedInputListed && (input == nullptr || midiInName != wantedMidiInName || inputGone()))
            reconnected = openIfListed (PortDirection::input, wantedMidiInName) || reconnected;

        // Left when the wanted port was not there to replace it after all.
        if (inputGone())
            closeInput();

        if (wantedMidiOutName.isNotEmpty() && (output == nullptr || midiOutName != wantedMidiOutName) && outputNames.contains (wantedMidiOutName))
            reconnected = openIfListed (PortDirection::output, wantedMidiOutName) || reconnected;

        // The console may have been switched off or used by others meanwhile: its strip is told
        // everything again, the level even if it is the last one sent.
        if (reconnected)
        {
            outbox.forgetLevelCache();
            listener.consoleReached();
        }

        updateWatching();
    }

    listener.portsChanged();
}

ConsoleConnection::PortState ConsoleConnection::getPortState() const
{
    const juce::ScopedLock sl (portsLock);

    PortState state;
    state.inputOpen = input != nullptr;
    state.outputOpen = output != nullptr;
    state.inName = midiInName;
    state.outName = midiOutName;
    state.wantedInName = wantedMidiInName;
    state.wantedOutName = wantedMidiOutName;
    state.outputWrittenByOthers = output != nullptr && outputWrittenByOthers;
    state.inputHeldByAnotherProgram = input == nullptr && inputHeldByAnotherProgram;
    state.outputHeldByAnotherProgram = output == nullptr && outputHeldByAnotherProgram;
    return state;
}

MidiPortSystem::Input* ConsoleConnection::midiInput() const
{
    const juce::ScopedLock sl (portsLock);
    return input.get();
}

MidiPortSystem::Output* ConsoleConnection::midiOutput() const
{
    const juce::ScopedLock sl (portsLock);
    return output.get();
}

bool ConsoleConnection::incomingMidiIsEmpty() const
{
    const juce::ScopedLock sl (incomingMidiLock);
    return incomingMidi.isEmpty();
}

//==============================================================================
void ConsoleConnection::handleIncomingMidiMessage (MidiPortSystem::Input* source, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl (incomingMidiLock);

        if (source == nullptr || source != input.get())
            return;

        incomingMidi.addEvent (message, 0);
    }

    // Posts one message to the message thread while none is pending: a burst from the desk is
    // handed over in one piece, or in a few, never one call a message.
    triggerAsyncUpdate();
}

void ConsoleConnection::handleAsyncUpdate()
{
    handOverQueue();
}

void ConsoleConnection::handOverQueue()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    {
        const juce::ScopedLock sl (incomingMidiLock);
        drainedMidi.swapWith (incomingMidi);
    }

    listener.consoleMessagesArrived (drainedMidi);

    // Also when nothing took them: the messages are dropped.
    drainedMidi.clear();
}
