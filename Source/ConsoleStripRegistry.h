#pragma once

#include "ChangeCounter.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Which strips of which consoles the instances of this process drive.

    A console is known by the output port its instances send to: instances whose output port
    has the same name drive one console. Each drives the zone that its channel addresses on its
    model (DeviceCatalogue::getZone), and two instances clash when they drive the same zone,
    whatever their channel numbers: a Mira's channels 1 and 9 both drive zone 0. Every
    instance keeps one Registration up to date with its port, channel, zone and name, and its
    window asks which strips the others on its console drive, to mark them in its channel list
    and to warn of a clash, and which show the same name as its own, to warn of that too.

    Windows learn of changes by following getChanges on their timer, so nothing is called
    back on the thread that made the change, and the registry calls nothing while it holds its
    lock: that lock is the innermost of any thread's locks.

    Threads: any thread but a real-time one (the operations take a lock and allocate); nothing
    on the host's audio path uses the registry.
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
        Registration();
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

        // Guarded by the registry's lock.
        juce::String port;
        int channel = 0, zone = -1;
        juce::String name;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Registration)
    };

    /** Changes whenever an instance's port, strip or name changes, or an instance comes or
        goes. Any thread; never blocks.
    */
    static const ChangeCounter& getChanges() noexcept;

    ConsoleStripRegistry() = delete;
};
