#include "StripTable.h"

#include <cstring>

#ifdef _WIN32
#include "Ports/WindowsApi.h"
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/** The table as it lies in the file. Every process that maps it reads it with this layout, so
    the file's name carries the layout's version; a header that does not match is rewritten.
*/
struct StripTable::Layout
{
    static constexpr char magic[8] = "QMSTRIP";
    static constexpr std::uint32_t version = 1;

    struct Header
    {
        char magic[8];
        std::uint32_t version;
        std::uint32_t slotBytes;
        std::uint32_t capacity;
        std::uint32_t generation; // read without the lock, through atomic built-ins
        std::uint64_t nextSerial;
    };

    struct Slot
    {
        std::uint32_t used;
        std::int32_t channel;
        std::int32_t zone;
        std::uint32_t portBytes;
        std::uint32_t nameBytes;
        std::uint32_t reserved;
        std::int64_t processId;
        std::uint64_t startTime;
        std::uint64_t serial;
        char port[maxPortBytes + 1];
        char name[maxNameBytes + 1];
    };

    Header header;
    Slot slots[capacity];

    bool hasValidHeader() const
    {
        return std::memcmp (header.magic, magic, sizeof (magic)) == 0 && header.version == version
               && header.slotBytes == sizeof (Slot) && header.capacity == (std::uint32_t) capacity;
    }

    void initialise()
    {
        const auto generation = header.generation;
        std::memset (static_cast<void*> (this), 0, sizeof (Layout));
        std::memcpy (header.magic, magic, sizeof (magic));
        header.version = version;
        header.slotBytes = sizeof (Slot);
        header.capacity = (std::uint32_t) capacity;
        header.generation = generation + 1;
    }
};

namespace
{
    // Channels and zones beyond any console's are a sign of a record that no instance wrote.
    constexpr int largestChannel = 9999;

#ifdef _WIN32
    std::uint64_t getStartTime (HANDLE process)
    {
        FILETIME creation {}, exit {}, kernel {}, user {};

        if (! GetProcessTimes (process, &creation, &exit, &kernel, &user))
            return 0;

        return ((std::uint64_t) creation.dwHighDateTime << 32) | creation.dwLowDateTime;
    }

    bool isGone (const StripTable::Owner& owner)
    {
        if (owner.processId <= 0 || owner.processId > 0xffffffffLL)
            return true;

        const auto process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD) owner.processId);

        if (process == nullptr)
            return GetLastError() != ERROR_ACCESS_DENIED;

        DWORD exitCode = 0;
        const auto gone = (GetExitCodeProcess (process, &exitCode) && exitCode != STILL_ACTIVE)
                          || (owner.startTime != 0 && getStartTime (process) != owner.startTime);
        CloseHandle (process);
        return gone;
    }
#else
    /** A process's state letter and start time, from /proc/<pid>/stat; false when there is no
        such process or its entry cannot be read.
    */
    bool readProcessStat (const char* path, char& state, std::uint64_t& startTime)
    {
        const auto fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        char text[1024];
        const auto length = ::read (fd, text, sizeof (text) - 1);
        ::close (fd);

        if (length <= 0)
            return false;

        text[length] = 0;

        // The command's name, in parentheses, may hold spaces and parentheses of its own.
        const auto* end = std::strrchr (text, ')');

        if (end == nullptr || end[1] != ' ' || end[2] == 0)
            return false;

        state = end[2];

        // The start time is the stat line's 22nd field, the 20th after the name.
        const char* field = end + 2;

        for (int i = 0; i < 19; ++i)
        {
            field = std::strchr (field, ' ');

            if (field == nullptr)
                return false;

            ++field;
        }

        char* parsedTo = nullptr;
        startTime = std::strtoull (field, &parsedTo, 10);
        return parsedTo != field;
    }

    bool isGone (const StripTable::Owner& owner)
    {
        if (owner.processId <= 0 || owner.processId > 0x7fffffffLL)
            return true;

        char path[64];
        std::snprintf (path, sizeof (path), "/proc/%lld/stat", (long long) owner.processId);

        char state = 0;
        std::uint64_t startTime = 0;

        if (! readProcessStat (path, state, startTime))
            return ::kill ((pid_t) owner.processId, 0) != 0 && errno == ESRCH;

        // A process that has ended but is not yet reaped is gone too; one whose start time
        // differs has taken the id of the one that wrote the record.
        return state == 'Z' || state == 'X' || (owner.startTime != 0 && startTime != owner.startTime);
    }
#endif

    /** Which owners are gone, each asked about once in one pass over the table. */
    class GoneOwners final
    {
    public:
        explicit GoneOwners (const StripTable::Owner& selfToSkip)
            : self (selfToSkip)
        {
        }

        bool isGone (const StripTable::Owner& owner)
        {
            if (owner == self)
                return false;

            for (const auto& known : asked)
                if (known.first == owner)
                    return known.second;

            const auto gone = ::isGone (owner);
            asked.emplace_back (owner, gone);
            return gone;
        }

    private:
        const StripTable::Owner self;
        std::vector<std::pair<StripTable::Owner, bool>> asked;
    };

    juce::String readText (const char* bytes, std::uint32_t length, int maxBytes, bool& valid)
    {
        if (length > (std::uint32_t) maxBytes)
        {
            valid = false;
            return {};
        }

        // Copied first, so that what is checked is what is used, whoever writes the file.
        char copy[256];
        static_assert (StripTable::maxPortBytes < (int) sizeof (copy) && StripTable::maxNameBytes < (int) sizeof (copy));
        std::memcpy (copy, bytes, length);
        copy[length] = 0;

        if (std::memchr (copy, 0, length) != nullptr || ! juce::CharPointer_UTF8::isValidString (copy, (int) length))
        {
            valid = false;
            return {};
        }

        return juce::String::fromUTF8 (copy, (int) length);
    }

    /** The record a slot holds, if it is one that an instance could have written. */
    bool readSlot (const StripTable::Layout& layout, int index, StripTable::Record& record);
}

/** The table's memory and its lock, held together; taken at once or, if asked, only when the
    table is free.
*/
class StripTable::Locked final
{
public:
    explicit Locked (StripTable& tableToLock, bool waitForIt = true)
        : table (tableToLock)
        , guard (tableToLock.tableLock, std::defer_lock)
    {
        if (waitForIt)
            guard.lock();
        else if (! guard.try_lock())
            return;

#ifdef _WIN32
        // A mutex abandoned by a process that died holding it is ours now; what that process
        // was writing is checked like anything else read from the table.
        if (table.mappingLock != nullptr)
        {
            const auto waited = WaitForSingleObject (table.mappingLock, waitForIt ? INFINITE : 0);

            if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
            {
                jassert (! waitForIt);
                guard.unlock();
                return;
            }
        }
#else
        if (table.fileHandle >= 0)
        {
            int locked;

            while ((locked = ::flock (table.fileHandle, waitForIt ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
            {
            }

            if (locked != 0)
            {
                jassert (! waitForIt);
                guard.unlock();
                return;
            }

            // Another program may have cut the file short: accessing the mapping past its end
            // would kill the process.
            struct stat status;

            if (::fstat (table.fileHandle, &status) == 0 && status.st_size < (off_t) sizeof (Layout))
            {
                const auto grown = ::ftruncate (table.fileHandle, (off_t) sizeof (Layout)) == 0;
                jassert (grown);
                juce::ignoreUnused (grown);
            }
        }
#endif

        held = true;

        if (! layout().hasValidHeader())
            layout().initialise();
    }

    ~Locked()
    {
        if (! held)
            return;

#ifdef _WIN32
        if (table.mappingLock != nullptr)
            ReleaseMutex (table.mappingLock);
#else
        if (table.fileHandle >= 0)
            ::flock (table.fileHandle, LOCK_UN);
#endif
    }

    bool isHeld() const noexcept { return held; }

    Layout& layout() const noexcept { return *static_cast<Layout*> (table.memory); }

private:
    StripTable& table;
    std::unique_lock<std::mutex> guard;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (Locked)
};

namespace
{
    bool readSlot (const StripTable::Layout& layout, int index, StripTable::Record& record)
    {
        const auto& slot = layout.slots[index];
        auto valid = slot.channel >= 0 && slot.channel <= largestChannel && slot.zone >= -1 && slot.zone <= largestChannel;

        record.owner = { slot.processId, slot.startTime };
        record.serial = slot.serial;
        record.channel = slot.channel;
        record.zone = slot.zone;
        record.port = readText (slot.port, slot.portBytes, StripTable::maxPortBytes, valid);
        record.name = readText (slot.name, slot.nameBytes, StripTable::maxNameBytes, valid);
        return valid;
    }
}

//==============================================================================
StripTable::Owner StripTable::Owner::thisProcess()
{
#ifdef _WIN32
    return { (std::int64_t) GetCurrentProcessId(), getStartTime (GetCurrentProcess()) };
#else
    char state = 0;
    std::uint64_t startTime = 0;

    if (! readProcessStat ("/proc/self/stat", state, startTime))
        startTime = 0;

    return { (std::int64_t)::getpid(), startTime };
#endif
}

StripTable::StripTable (const juce::File& file)
    : self (Owner::thisProcess())
{
#ifndef _WIN32
    if (file != juce::File())
    {
        // The user's own regular file only: in /tmp, another user could have put one there.
        fileHandle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat status;

        if (fileHandle >= 0
            && (::fstat (fileHandle, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_uid != ::geteuid()
                || (status.st_size < (off_t) sizeof (Layout) && ::ftruncate (fileHandle, (off_t) sizeof (Layout)) != 0)))
        {
            ::close (fileHandle);
            fileHandle = -1;
        }

        if (fileHandle >= 0)
        {
            memory = ::mmap (nullptr, sizeof (Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fileHandle, 0);

            if (memory == MAP_FAILED)
            {
                memory = nullptr;
                ::close (fileHandle);
                fileHandle = -1;
            }
        }
    }
#else
    if (file != juce::File())
    {
        // Named after the path, in the session's namespace, where only the user's processes
        // open it. The system zeroes a new mapping and keeps it while any process has it open.
        const auto name = "Local\\QuillmereStrips-" + juce::String::toHexString (file.getFullPathName().toLowerCase().hashCode64());
        mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, (DWORD) sizeof (Layout), (name + "-table").toWideCharPointer());
        mappingLock = CreateMutexW (nullptr, FALSE, (name + "-lock").toWideCharPointer());

        if (mapping != nullptr && mappingLock != nullptr)
            memory = MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof (Layout));

        if (memory == nullptr)
        {
            for (auto* handle : { mapping, mappingLock })
                if (handle != nullptr)
                    CloseHandle (handle);

            mapping = mappingLock = nullptr;
        }
    }
#endif

    if (memory == nullptr)
    {
        privateLayout = std::make_unique<Layout>();
        memory = privateLayout.get();
    }

    const Locked locked (*this);
    generationSeen = locked.layout().header.generation;
}

StripTable::~StripTable()
{
#ifdef _WIN32
    if (mapping != nullptr)
    {
        UnmapViewOfFile (memory);
        CloseHandle (mapping);
        CloseHandle (mappingLock);
    }
#else
    if (fileHandle >= 0)
    {
        ::munmap (memory, sizeof (Layout));
        ::close (fileHandle);
    }
#endif
}

juce::File StripTable::getDefaultFile()
{
    if (const auto* path = std::getenv ("QUILLMERE_STRIP_TABLE"); path != nullptr && *path != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);

#ifdef _WIN32
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillmere-strips-" + juce::String (Layout::version));
#else
    const auto fileName = "quillmere-strips-" + juce::String (Layout::version);

    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/' && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile (fileName);

    return juce::File ("/tmp").getChildFile (fileName + "-" + juce::String ((int) ::geteuid()));
#endif
}

std::uint64_t StripTable::takeSerial()
{
    const Locked locked (*this);
    return ++locked.layout().header.nextSerial;
}

int StripTable::publish (int slot, std::uint64_t serial, const juce::String& port, int channel, int zone, const juce::String& name)
{
    const Locked locked (*this);
    auto& layout = locked.layout();

    const auto holdsOurs = [&] (int index)
    {
        const auto& s = layout.slots[index];
        return s.used != 0 && s.serial == serial && Owner { s.processId, s.startTime } == self;
    };

    const auto findFree = [&]
    {
        for (int i = 0; i < capacity; ++i)
            if (layout.slots[i].used == 0)
                return i;

        return -1;
    };

    if (slot < 0 || slot >= capacity || ! holdsOurs (slot))
    {
        slot = findFree();

        if (slot < 0 && clearRecordsOfTheGone (layout))
            slot = findFree();

        if (slot < 0)
            return -1;
    }

    const auto portBytes = fitToBytes (port, maxPortBytes).toUTF8();
    const auto nameBytes = fitToBytes (name, maxNameBytes).toUTF8();

    auto& s = layout.slots[slot];
    std::memset (static_cast<void*> (&s), 0, sizeof (s));
    s.channel = juce::jlimit (0, largestChannel, channel);
    s.zone = juce::jlimit (-1, largestChannel, zone);
    s.portBytes = (std::uint32_t) std::strlen (portBytes);
    s.nameBytes = (std::uint32_t) std::strlen (nameBytes);
    std::memcpy (s.port, portBytes, s.portBytes);
    std::memcpy (s.name, nameBytes, s.nameBytes);
    s.processId = self.processId;
    s.startTime = self.startTime;
    s.serial = serial;
    s.used = 1;

    noteChange (layout);
    return slot;
}

void StripTable::withdraw (int slot, std::uint64_t serial)
{
    if (slot < 0 || slot >= capacity)
        return;

    const Locked locked (*this);
    auto& layout = locked.layout();
    auto& s = layout.slots[slot];

    if (s.used == 0 || s.serial != serial || ! (Owner { s.processId, s.startTime } == self))
        return;

    std::memset (static_cast<void*> (&s), 0, sizeof (s));
    noteChange (layout);
}

std::vector<StripTable::Record> StripTable::read()
{
    std::vector<Record> records;
    const Locked locked (*this);
    auto& layout = locked.layout();
    GoneOwners gone (self);
    auto cleared = false;

    for (int i = 0; i < capacity; ++i)
    {
        if (layout.slots[i].used == 0)
            continue;

        Record record;

        if (readSlot (layout, i, record) && ! gone.isGone (record.owner))
        {
            records.push_back (std::move (record));
            continue;
        }

        std::memset (static_cast<void*> (&layout.slots[i]), 0, sizeof (Layout::Slot));
        cleared = true;
    }

    if (cleared)
        noteChange (layout);

    return records;
}

bool StripTable::clearRecordsOfTheGone (Layout& layout)
{
    GoneOwners gone (self);
    auto cleared = false;

    for (auto& slot : layout.slots)
    {
        if (slot.used != 0 && gone.isGone ({ slot.processId, slot.startTime }))
        {
            std::memset (static_cast<void*> (&slot), 0, sizeof (slot));
            cleared = true;
        }
    }

    if (cleared)
        noteChange (layout);

    return cleared;
}

void StripTable::lookForChanges()
{
    // The processes that are gone, at most about once a second whoever asks how often: each
    // look reads /proc once for every other process in the table. Never waiting for the table:
    // a window's timer must not hang on a process stopped while it holds the lock (a host in a
    // debugger); a busy table is looked at again next time.
    const auto now = juce::Time::getMillisecondCounter();
    auto last = lastLookForTheGone.load();

    if (now - last >= 1000 && lastLookForTheGone.compare_exchange_strong (last, now))
    {
        const Locked locked (*this, false);

        if (locked.isHeld())
            clearRecordsOfTheGone (locked.layout());
        else
            lastLookForTheGone = last;
    }

    const auto& header = static_cast<const Layout*> (memory)->header;
    const auto generation = __atomic_load_n (&header.generation, __ATOMIC_ACQUIRE);

    if (generationSeen.exchange (generation) != generation)
        changes.noteChange();
}

void StripTable::noteChange (Layout& layout)
{
    __atomic_add_fetch (&layout.header.generation, 1, __ATOMIC_RELEASE);
    changes.noteChange();
}

juce::String StripTable::fitToBytes (const juce::String& text, int maxBytes)
{
    const auto utf8 = text.toUTF8();
    auto length = (int) std::strlen (utf8);

    if (length <= maxBytes)
        return text;

    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    length = maxBytes;

    while (length > 0 && (((unsigned char) utf8[length]) & 0xc0) == 0x80)
        --length;

    return juce::String::fromUTF8 (utf8, length);
}
