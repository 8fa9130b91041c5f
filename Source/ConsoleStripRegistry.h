#pragma once

#include "ChangeCounter.h"
#include "StripTable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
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
    strip to each other and to everyone else, neither a clash nor twins. The console hears one
    of them: of the replicas in one module, the one that came to the strip first speaks, and the
    others stay quiet (speaksToConsole) until it goes, when the next takes over, or until they
    stop being its replicas.

    Windows learn of changes by following getChanges on their timer, after lookForChanges has
    compared the shared table's generation with the one last seen, so nothing is called back on
    the thread that made the change, and the registry calls nothing while it holds its locks
    but onVoiceTakenOver, which only posts: they are the innermost of any thread's locks.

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

        /** Withdraws, as withdraw does, if the owner has not. */
        ~Registration();

        /** Takes this instance's strip off the table and out of its replicas' reach, before the
            owner says its last words to the console (the blank name of a strip it leaves).
            Where a replica of it stays, that replica speaks from then on and this one stays
            quiet, so that the strip stays as the track left it. Once; nothing is registered
            after it.
        */
        void withdraw();

        /** The name of the output port the instance sends to (or waits for); empty for none. */
        void setPort (const juce::String& outputPortName);

        /** The instance's channel, from 1 (0 while none is chosen), and the zone it drives on
            the instance's model, from 0 (-1 for none).
        */
        void setStrip (int channel, int zone);

        /** The name the instance's strip shows. */
        void setName (const juce::String& name);

        /** Whether this instance speaks to its console: false while it is a replica of an
            instance of this module that came to the same strip, under the same name, before it
            and speaks for both. Any thread, a real-time one included: one atomic load.
        */
        bool speaksToConsole() const noexcept { return ! quiet.load (std::memory_order_acquire); }

        /** Called when this instance starts to speak for a replica that went, which the console
            heard until then: the owner tells the console everything again. Called on the
            thread of the replica that went, with the registry's lock held: it may only post the
            work elsewhere (a juce::AsyncUpdater), never call the registry or take a lock. Set
            before the registration is used.
        */
        std::function<void()> onVoiceTakenOver;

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

        /** getStripsOfOthers, getClashes and getNameTwins from one reading of the table, for a
            window that shows all three.
        */
        struct Neighbours
        {
            std::vector<Strip> others, clashes, twins;
        };

        Neighbours getNeighbours() const;

    private:
        friend class ConsoleStripRegistry;

        /** Writes this instance's record into the table while it drives a strip, and withdraws
            it otherwise, and tells the replicas in this module. Called with ownLock held.
        */
        void publish();

        /** What makes two instances of one module replicas of each other. */
        struct Identity
        {
            juce::String port, name;
            int channel = 0, zone = -1;

            bool drivesStrip() const noexcept { return port.isNotEmpty() && zone >= 0; }
            bool operator== (const Identity& other) const { return port == other.port && channel == other.channel && zone == other.zone && name == other.name; }
        };

        /** Whether the other registration drives the same strip of the same console under the
            same name, in the same table. Called with the voices' lock held.
        */
        bool isReplicaOf (const Registration& other) const;

        StripTable& table;
        const std::uint64_t serial;

        mutable std::mutex ownLock; // guards the port, strip, name, slot and withdrawn below
        juce::String port;
        int channel = 0, zone = -1;
        juce::String name;
        int slot = -1;
        bool withdrawn = false;

        // Guarded by the lock of the module's replicas (ConsoleStripRegistry::Voices), taken
        // after ownLock: the identity as the replicas compare it, and when it last changed.
        Identity voiceIdentity;
        std::uint64_t arrival = 0;

        std::atomic<bool> quiet { false };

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

private:
    /** The instances of this module, for the choice of which replica speaks. */
    struct Voices;
    static Voices& getVoices();

    /** Decides again which replicas speak, with the voices' lock held; a replica that speaks
        again because the one before it was withdrawn (leaving) is told it took over.
    */
    static void chooseVoices (Voices& voices, const Registration* leaving);
};
