#pragma once

#include "ChangeCounter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** The strips that instances drive, in one small table that every instance of the user's on
    this machine reads and writes, whatever its format, module or process. On Linux it is a
    file in the runtime folder ($XDG_RUNTIME_DIR, else /tmp), mapped into each process that
    opens it; on Windows a named mapping of the session's, which the system removes when the
    last process that has it open ends, named after the same path.

    The table holds a fixed number of fixed-size records, each with its owner's process id and
    start time. A process that ends without withdrawing its records (a crashed host) leaves them
    to the others: readers skip the records of processes that are gone, or whose id a new
    process has taken, and clear them. Everything read from the table is checked before it is
    used, as any program of the user's may have written it.

    Writers and readers take the table's lock inside this object's own: on Linux the file's
    flock, on Windows a named mutex. Both shut out another module of the same process too, and
    a process that dies lets go of them. A generation counter in the table changes with every
    change, so that a window's timer notices the changes of other processes by reading one
    number (lookForChanges).

    Where the table cannot be opened, the table is private to this object, and only the
    instances that share it see each other.

    Threads: any thread but a real-time one (the operations take locks and may ask the system
    about other processes).
*/
class StripTable final
{
public:
    /** The table's size: instances beyond it go unseen by the others until a record frees. */
    static constexpr int capacity = 256;

    /** The longest port and strip names kept, in bytes of UTF-8; longer ones are cut at a
        character's boundary.
    */
    static constexpr int maxPortBytes = 255;
    static constexpr int maxNameBytes = 127;

    /** A process, told apart from a later one with the same id by its start time. */
    struct Owner
    {
        std::int64_t processId = 0;
        std::uint64_t startTime = 0;

        bool operator== (const Owner& other) const { return processId == other.processId && startTime == other.startTime; }

        static Owner thisProcess();
    };

    /** What a record says: one instance's console (its output port's name), channel, zone and
        strip name, and the order in which the instance registered.
    */
    struct Record
    {
        Owner owner;
        std::uint64_t serial = 0;
        juce::String port;
        int channel = 0, zone = -1;
        juce::String name;
    };

    /** Opens the table at that path (in that file on Linux, in the mapping named after it on
        Windows), creating it if needed; with no path, or a table that cannot be opened as the
        user's own, the table is private to this object.
    */
    explicit StripTable (const juce::File& file);
    ~StripTable();

    /** Where the instances' table lives: $QUILLMERE_STRIP_TABLE when set (tests give each
        program its own), else in $XDG_RUNTIME_DIR, else in /tmp under the user's id; on
        Windows the name of the temporary folder's path, which is the user's own.
    */
    static juce::File getDefaultFile();

    bool isShared() const noexcept { return memory != privateLayout.get(); }

    /** The process that this table's records are written for. */
    const Owner& getSelf() const noexcept { return self; }

    /** A number unique in this table, telling the records of one registration apart and
        ordering the registrations.
    */
    std::uint64_t takeSerial();

    /** Writes a record for this process, into the slot given if it still holds this serial,
        else into a free one; returns the slot, or -1 when the table is full.
    */
    int publish (int slot, std::uint64_t serial, const juce::String& port, int channel, int zone, const juce::String& name);

    /** Clears the slot if it still holds this process's record of that serial. */
    void withdraw (int slot, std::uint64_t serial);

    /** The records of live processes, in slot order; clears those of processes that are gone. */
    std::vector<Record> read();

    /** Notes a change in getChanges when another process changed the table, and at most about
        once a second looks for processes that are gone and clears their records. Cheap.
    */
    void lookForChanges();

    /** Counts a change that only this module's instances see, as one of an instance that is in
        no record. Any thread.
    */
    void noteChangeHere() noexcept { changes.noteChange(); }

    /** Changes with every change to the table that this object made or noticed. Any thread. */
    const ChangeCounter& getChanges() const noexcept { return changes; }

    /** A name cut to at most that many bytes of UTF-8, at a character's boundary. */
    static juce::String fitToBytes (const juce::String& text, int maxBytes);

    struct Layout;

private:
    class Locked;

    bool clearRecordsOfTheGone (Layout& layout);
    void noteChange (Layout& layout);

    std::mutex tableLock; // guards this object's use of the table's memory and its file's lock
#ifdef _WIN32
    void* mapping = nullptr;
    void* mappingLock = nullptr; // the named mutex that guards the mapping's contents
#else
    int fileHandle = -1;
#endif
    void* memory = nullptr;
    std::unique_ptr<Layout> privateLayout;
    const Owner self;

    ChangeCounter changes;
    std::atomic<std::uint32_t> generationSeen { 0 };
    std::atomic<std::uint32_t> lastLookForTheGone { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripTable)
};
