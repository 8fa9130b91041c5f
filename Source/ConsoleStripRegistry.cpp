#include "ConsoleStripRegistry.h"

#include <algorithm>
#include <mutex>

namespace
{
    struct Registrations
    {
        std::mutex lock; // guards all and every registration's port, strip and name
        std::vector<const ConsoleStripRegistry::Registration*> all;
        ChangeCounter changes;
    };

    Registrations& getRegistrations()
    {
        static Registrations registrations;
        return registrations;
    }

    /** Stores a value under the registry's lock and counts the change, if it is one. */
    template<typename Value>
    void store (Value& member, const Value& value)
    {
        auto& registrations = getRegistrations();

        {
            const std::lock_guard<std::mutex> lock (registrations.lock);

            if (member == value)
                return;

            member = value;
        }

        registrations.changes.noteChange();
    }
}

ConsoleStripRegistry::Registration::Registration()
{
    auto& registrations = getRegistrations();

    {
        const std::lock_guard<std::mutex> lock (registrations.lock);
        registrations.all.push_back (this);
    }

    registrations.changes.noteChange();
}

ConsoleStripRegistry::Registration::~Registration()
{
    auto& registrations = getRegistrations();

    {
        const std::lock_guard<std::mutex> lock (registrations.lock);
        auto& all = registrations.all;
        all.erase (std::remove (all.begin(), all.end(), this), all.end());
    }

    registrations.changes.noteChange();
}

void ConsoleStripRegistry::Registration::setPort (const juce::String& outputPortName) { store (port, outputPortName); }

void ConsoleStripRegistry::Registration::setStrip (int newChannel, int newZone)
{
    auto& registrations = getRegistrations();

    {
        const std::lock_guard<std::mutex> lock (registrations.lock);

        if (channel == newChannel && zone == newZone)
            return;

        channel = newChannel;
        zone = newZone;
    }

    registrations.changes.noteChange();
}

void ConsoleStripRegistry::Registration::setName (const juce::String& newName) { store (name, newName); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getStripsOfOthers() const { return collectOthers (Others::all); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getClashes() const { return collectOthers (Others::onSameZone); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::getNameTwins() const { return collectOthers (Others::withSameName); }

std::vector<ConsoleStripRegistry::Strip> ConsoleStripRegistry::Registration::collectOthers (Others which) const
{
    auto& registrations = getRegistrations();
    std::vector<Strip> strips;

    {
        const std::lock_guard<std::mutex> lock (registrations.lock);

        if (port.isEmpty() || (which != Others::all && zone < 0) || (which == Others::withSameName && name.trim().isEmpty()))
            return strips;

        for (const auto* other : registrations.all)
        {
            if (other == this || other->port != port || other->zone < 0)
                continue;

            if ((which == Others::onSameZone && other->zone != zone) || (which == Others::withSameName && other->name != name))
                continue;

            strips.push_back ({ other->channel, other->zone, other->name });
        }
    }

    std::stable_sort (strips.begin(), strips.end(), [] (const Strip& a, const Strip& b)
                      { return a.zone < b.zone; });
    return strips;
}

const ChangeCounter& ConsoleStripRegistry::getChanges() noexcept
{
    return getRegistrations().changes;
}
