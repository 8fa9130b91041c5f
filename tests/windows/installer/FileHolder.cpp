// Holds a file open as a host holds a loaded plug-in: readable by others, but neither
// writable nor deletable while it is held. Says "held" on its output once the file is open and
// lets it go when its input ends (or after ten minutes, should the caller never close it).
// Exit code 0 when the file was held, 1 when it could not be opened.
//
// Usage: QuillmereFileHolder <file>

#include <windows.h>

#include <stdio.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: QuillmereFileHolder <file>\n");
        return 1;
    }

    // No FILE_SHARE_DELETE and no FILE_SHARE_WRITE: removing or replacing the file fails with
    // a sharing violation until the handle is closed.
    const auto file = CreateFileA (argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
    {
        fprintf (stderr, "cannot open the file: error %lu\n", GetLastError());
        return 1;
    }

    fputs ("held\n", stdout);
    fflush (stdout);

    // Waits for the end of the input on a thread of its own, so that the wait has a limit.
    const auto waitForEnd = [] (void*) -> DWORD
    {
        char buffer[64];
        DWORD bytesRead = 0;
        while (ReadFile (GetStdHandle (STD_INPUT_HANDLE), buffer, sizeof (buffer), &bytesRead, nullptr) && bytesRead > 0)
        {
        }
        return 0;
    };

    if (const auto reader = CreateThread (nullptr, 0, waitForEnd, nullptr, 0, nullptr))
    {
        WaitForSingleObject (reader, 10 * 60 * 1000);
        CloseHandle (reader);
    }

    CloseHandle (file);
    return 0;
}
