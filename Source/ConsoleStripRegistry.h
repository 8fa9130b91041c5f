#pragma once

#include "ChangeCounter.h"
#include "StripTable.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

/** Which strips of which consoles the instances on this machine drive, whatever their format,
    module or process: each instance publishes its strip in a table that all of them share
    (StripTable), and withdraws it when it goes; the strips of a process that ended without
    withdrawing them (a crashed host) are cleared by the first reader that finds it gone.

    A console is known by the output port its instances send to: instances whose output port
    has the same name drive one console. Each drives the zone that its channel addresses on its
    model (DeviceCatalogue::getZone), and two instances clash when they drive the same zone,
    whatever their channel numbers: a Mira's channels 1 and 9 both drive zone 0. Every
    instance keeps one Registration up to date with its port, channel, zone and name, and its
    window asks which strips the others on its console drive, to mark them in its channel list
    and to warn of a clash, and which show the same name as its own, to warn of that too.

    Two instances of one process that drive the same strip under the same name are replicas of
    one track (Ardour runs two mono instances with one state on a stereo track): they are one
    strip to each other and to everyone else, neither a clash nor twins.

    Windows learn of changes by following getChanges on their timer, after lookForChanges has
    compared the shared table's generation with the one last seen, so nothing is called back on
    the thread that made the change, and the registry calls nothing while it holds its locks:
    they are the innermost of any thread's locks.

    Threads: any thread but a real-time one (the operations take locks, allocate and may read
    /proc); nothing on the host's audio path uses the registry.
*/
class ConsoleStripRegistry final
{
public:
    /** A strip that another instance drives: its channel, the zone that channel drives on its
        model, and the name it shows.
    */
    struct Strip
    {
        int channel = 0;
        int zone = -1;
        juce::String name;

        bool operator== (const Strip& other) const { return channel == other.channel && zone == other.zone && name == other.name; }
    };

    /** One instance's entry, in the registry from construction to destruction. An instance
        drives a strip while it has an output port name and a zone from 0.
    */
    class Registration final
    {
    public:
        /** Registers in the table of this module's instances, shared with the other processes
            and modules on this machine.
        */
        Registration();

        /** Registers in the table given, which must outlive the registration. */
        explicit Registration (StripTable& tableToUse);

        ~Registration();

        /** The name of the output port the instance sends to (or waits for); empty for none. */
        void setPort (const juce::String& outputPortName);

        /** The instance's channel, from 1 (0 while none is chosen), and the zone it drives on
            the instance's model, from 0 (-1 for none).
        */
        void setStrip (int channel, int zone);

        /** The name the instance's strip shows. */
        void setName (const juce::String& name);

        /** The strips the other instances on the same console drive, by zone, and for one
            zone in the order the instances registered; empty while this instance has no port.
        */
        std::vector<Strip> getStripsOfOthers() const;

        /** The strips of the others on the same console that drive this instance's zone:
            the console moves one fader for both. Empty while this instance drives no zone.
        */
        std::vector<Strip> getClashes() const;

        /** The strips of the others on the same console that show the same name as this
            instance, which the console's strips would not tell apart. Empty while this
            instance drives no zone or its name is blank.
        */
        std::vector<Strip> getNameTwins() const;

    private:
        friend class ConsoleStripRegistry;

        enum class Others
        {
            all,
            onSameZone,
            withSameName
        };

        /** The strips of the others on the same console, all or those that share something
            with this instance's.
        */
        std::vector<Strip> collectOthers (Others which) const;

        /** Writes this instance's record into the table while it drives a strip, and withdraws
            it otherwise. Called with ownLock held.
        */
        void publish();

        StripTable& table;
        const std::uint64_t serial;

        mutable std::mutex ownLock; // guards the port, strip, name and slot below
        juce::String port;
        int channel = 0, zone = -1;
        juce::String name;
        int slot = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Registration)
    };

    /** Changes whenever an instance's port, strip or name changes, or an instance comes or
        goes. Any thread; never blocks.
    */
    static const ChangeCounter& getChanges() noexcept;

    /** Notes in getChanges what other processes and modules changed, and clears the strips of
        processes that are gone (at most about once a second). Cheap enough for a window's
        timer; any thread but a real-time one.
    */
    static void lookForChanges();

    ConsoleStripRegistry() = delete;
};
