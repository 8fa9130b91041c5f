#include "ConsoleStripRegistry.h"

#include <algorithm>

namespace
{
    /** The table of this module's instances, in the file that every process's share. */
    StripTable& getModuleTable()
    {
        static StripTable table (StripTable::getDefaultFile());
        return table;
    }
}

ConsoleStripRegistry::Registration::Registration()
    : Registration (getModuleTable())
{
}

ConsoleStripRegistry::Registration::Registration (StripTable& tableToUse)
    : table (tableToUse)
    , serial (tableToUse.takeSerial())
{
}

ConsoleStripRegistry::Registration::~Registration()
{
    const std::lock_guard<std::mutex> lock (ownLock);
    table.withdraw (slot, serial);
}

void ConsoleStripRegistry::Registration::setPort (const juce::String& outputPortName)
{
    const auto fitted = StripTable::fitToBytes (outputPortName, StripTable::maxPortBytes);
    const std::lock_guard<std::mutex> lock (ownLock);

    if (port != fitted)
    {
        port = fitted;
        publish();
    }
}

void ConsoleStripRegistry::Registration::setStrip (int newChannel, int newZone)
{
    const std::lock_guard<std::mutex> lock (ownLock);

    if (channel != newChannel || zone != newZone)
    {
        channel = newChannel;
        zone = newZone;
        publish();
    }
}

void ConsoleStripRegistry::Registration::setName (const juce::String& newName)
{
    const auto fitted = StripTable::fitToBytes (newName, StripTable::maxNameBytes);
    const std::lock_guard<std::mutex> lock (ownLock);

    if (name != fitted)
    {
        name = fitted;
        publish();
    }
}

void ConsoleStripRegistry::Registration::publish()
{
    // A full table leaves this instance unseen by the others (it still sees them) until a
    // record frees and the instance's next change finds it.
    if (port.isNotEmpty() && zone >= 0)
    {
        slot = table.publish (slot, serial, port, channel, zone, name);
        return;
    }

    if (slot < 0)
        table.noteChangeHere();

    table.withdraw (slot, serial);
    slot = -1;
}

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::collectOthers (Others which) const
{
    juce::String ownPort, ownName;
    int ownChannel = 0, ownZone = -1;

    {
        const std::lock_guard<std::mutex> lock (ownLock);
        ownPort = port;
        ownName = name;
        ownChannel = channel;
        ownZone = zone;
    }

    std::vector<Strip> strips;

    if (ownPort.isEmpty() || (which != Others::all && ownZone < 0) || (which == Others::withSameName && ownName.trim().isEmpty()))
        return strips;

    auto records = table.read();
    std::sort (records.begin(), records.end(), [] (const auto& a, const auto& b)
               { return a.serial < b.serial; });

    const auto self = table.getSelf();
    const auto isReplica = [] (const StripTable::Record& a, const StripTable::Owner& owner, int channelOfB, int zoneOfB, const juce::String& nameOfB)
    { return a.owner == owner && a.channel == channelOfB && a.zone == zoneOfB && a.name == nameOfB; };

    std::vector<const StripTable::Record*> seen;

    for (const auto& other : records)
    {
        // This instance's own record is the one of its serial written by this process: after
        // a table's header is rewritten, another process may be given the same serial.
        if ((other.serial == serial && other.owner == self) || other.port != ownPort || other.zone < 0)
            continue;

        // A replica of this instance, or of an instance already listed, is the same strip.
        if (isReplica (other, self, ownChannel, ownZone, ownName)
            || std::any_of (seen.begin(), seen.end(), [&] (const auto* s)
                            { return isReplica (other, s->owner, s->channel, s->zone, s->name); }))
            continue;

        seen.push_back (&other);

        if ((which == Others::onSameZone && other.zone != ownZone) || (which == Others::withSameName && other.name != ownName))
            continue;

        strips.push_back ({ other.channel, other.zone, other.name });
    }

    std::stable_sort (strips.begin(), strips.end(), [] (const Strip& a, const Strip& b)
                      { return a.zone < b.zone; });
    return strips;
}

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getStripsOfOthers() const { return collectOthers (Others::all); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getClashes() const { return collectOthers (Others::onSameZone); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getNameTwins() const { return collectOthers (Others::withSameName); }

const ChangeCounter& ConsoleStripRegistry::getChanges() noexcept
{
    return getModuleTable().getChanges();
}

void ConsoleStripRegistry::lookForChanges()
{
    getModuleTable().lookForChanges();
}
