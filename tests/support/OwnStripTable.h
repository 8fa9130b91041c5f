#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testing_helpers
{
    /** Gives this test program, and the programs it starts, a table of console strips of its
        own, so that test programs running side by side, and the user's own instances, never
        see each other's strips; removes the table when the program ends. A program started by
        another test program keeps its parent's table.
    */
    class OwnStripTable final
    {
    public:
        OwnStripTable()
        {
            if (const auto* inherited = std::getenv ("QUILLMERE_STRIP_TABLE"); inherited != nullptr && *inherited != 0)
                return;

            file = juce::File::createTempFile (".quillmere-strips");
            ::setenv ("QUILLMERE_STRIP_TABLE", file.getFullPathName().toRawUTF8(), 1);
        }

        ~OwnStripTable()
        {
            if (file != juce::File())
                file.deleteFile();
        }

    private:
        juce::File file;

        JUCE_DECLARE_NON_COPYABLE (OwnStripTable)
    };
}
