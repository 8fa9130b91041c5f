#include "ConsoleStripRegistry.h"

#include <algorithm>
#include <new>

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

/** The registrations of this module, in the order they came, with the lock that guards their
    identities as replicas compare them.
*/
struct ConsoleStripRegistry::Voices
{
    std::mutex lock;
    std::vector<Registration*> registrations;
    std::uint64_t lastArrival = 0;
};

ConsoleStripRegistry::Voices& ConsoleStripRegistry::getVoices()
{
    // Never destroyed, so that a registration that outlives the module's statics still finds
    // it; and in the module's own memory, holding nothing on the heap while no instance is
    // registered, so that a module unloaded with no instance leaves nothing behind.
    alignas (Voices) static unsigned char storage[sizeof (Voices)];
    static auto* voices = new (storage) Voices();
    return *voices;
}

void ConsoleStripRegistry::chooseVoices (Voices& voices, const Registration* leaving)
{
    for (auto* r : voices.registrations)
    {
        const auto quiet = std::any_of (voices.registrations.begin(), voices.registrations.end(), [&] (const Registration* other)
                                        { return other != r && other->arrival < r->arrival && other->isReplicaOf (*r); });

        const auto wasQuiet = r->quiet.exchange (quiet, std::memory_order_acq_rel);

        // Only a replica that went hands over a console that heard it: one that changed its
        // strip or name leaves the console to its own words, which the other replicas follow.
        if (wasQuiet && ! quiet && leaving != nullptr && leaving->isReplicaOf (*r) && r->onVoiceTakenOver)
            r->onVoiceTakenOver();
    }
}

bool ConsoleStripRegistry::Registration::isReplicaOf (const Registration& other) const
{
    return &table == &other.table && voiceIdentity.drivesStrip() && voiceIdentity == other.voiceIdentity;
}

ConsoleStripRegistry::Registration::Registration (StripTable& tableToUse)
    : table (tableToUse)
    , serial (tableToUse.takeSerial())
{
    auto& voices = getVoices();
    const std::lock_guard<std::mutex> lock (voices.lock);
    arrival = ++voices.lastArrival;
    voices.registrations.push_back (this);
}

ConsoleStripRegistry::Registration::~Registration()
{
    withdraw();
}

void ConsoleStripRegistry::Registration::withdraw()
{
    const std::lock_guard<std::mutex> lock (ownLock);

    if (withdrawn)
        return;

    withdrawn = true;
    table.withdraw (slot, serial);
    slot = -1;

    auto& voices = getVoices();
    const std::lock_guard<std::mutex> voicesLock (voices.lock);
    auto& all = voices.registrations;
    all.erase (std::remove (all.begin(), all.end(), this), all.end());

    if (all.empty())
        std::vector<Registration*>().swap (all);

    // Where a replica stays, this instance's last words would contradict it: it stays quiet.
    const auto replicaStays = std::any_of (all.begin(), all.end(), [this] (const Registration* r)
                                           { return isReplicaOf (*r); });
    quiet.store (replicaStays, std::memory_order_release);

    chooseVoices (voices, this);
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
    if (withdrawn)
        return;

    {
        auto& voices = getVoices();
        const std::lock_guard<std::mutex> voicesLock (voices.lock);
        const Identity identity { port, name, channel, zone };

        if (! (identity == voiceIdentity))
        {
            // An instance that comes to a strip where a replica of it speaks joins it quietly.
            voiceIdentity = identity;
            arrival = ++voices.lastArrival;
            chooseVoices (voices, nullptr);
        }
    }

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

ConsoleStripRegistry::Registration::Neighbours ConsoleStripRegistry::Registration::getNeighbours() const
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

    Neighbours neighbours;

    if (ownPort.isEmpty())
        return neighbours;

    auto records = table.read();
    std::sort (records.begin(), records.end(), [] (const auto& a, const auto& b)
               { return a.serial < b.serial; });

    const auto self = table.getSelf();
    const auto isReplica = [] (const StripTable::Record& a, const StripTable::Owner& owner, int channelOfB, int zoneOfB, const juce::String& nameOfB)
    { return a.owner == owner && a.channel == channelOfB && a.zone == zoneOfB && a.name == nameOfB; };

    const auto hasTwins = ownZone >= 0 && ownName.trim().isNotEmpty();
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
        const Strip strip { other.channel, other.zone, other.name };
        neighbours.others.push_back (strip);

        if (ownZone >= 0 && other.zone == ownZone)
            neighbours.clashes.push_back (strip);

        if (hasTwins && other.name == ownName)
            neighbours.twins.push_back (strip);
    }

    for (auto* list : { &neighbours.others, &neighbours.clashes, &neighbours.twins })
        std::stable_sort (list->begin(), list->end(), [] (const Strip& a, const Strip& b)
                          { return a.zone < b.zone; });

    return neighbours;
}

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getStripsOfOthers() const { return getNeighbours().others; }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getClashes() const { return getNeighbours().clashes; }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getNameTwins() const { return getNeighbours().twins; }

const ChangeCounter& ConsoleStripRegistry::getChanges() noexcept
{
    return getModuleTable().getChanges();
}

void ConsoleStripRegistry::lookForChanges()
{
    getModuleTable().lookForChanges();
}
