#include "ConsoleStripRegistry.h"

#include <iostream>
#include <string>

// A process holding one console strip, for the tests of the registry across processes:
// QuillmereStripHolder <port> <channel> <zone> <name>. It registers the strip in the table
// named by QUILLMERE_STRIP_TABLE (the test program's), says "ready", and answers commands
// read from its standard input until it closes:
//   clashes  the strips that clash with its own, one "channel zone name" line each, then "ok"
//   others   the strips the others on its console hold, in the same form
//   changed  "yes" if the registry saw a change since the last ask, else "no"
int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cout << "error usage: QuillmereStripHolder <port> <channel> <zone> <name>" << std::endl;
        return 2;
    }

    ConsoleStripRegistry::Registration registration;
    registration.setPort (juce::String::fromUTF8 (argv[1]));
    registration.setStrip (std::atoi (argv[2]), std::atoi (argv[3]));
    registration.setName (juce::String::fromUTF8 (argv[4]));

    ChangeCounter::Follower changes (ConsoleStripRegistry::getChanges());
    std::cout << "ready" << std::endl;

    for (std::string command; std::getline (std::cin, command);)
    {
        if (command == "clashes" || command == "others")
        {
            for (const auto& strip : command == "clashes" ? registration.getClashes() : registration.getStripsOfOthers())
                std::cout << strip.channel << " " << strip.zone << " " << strip.name.toStdString() << "\n";
        }
        else if (command == "changed")
        {
            ConsoleStripRegistry::lookForChanges();
            std::cout << (changes.hasChanged() ? "yes" : "no") << "\n";
            changes.catchUp();
        }

        std::cout << "ok" << std::endl;
    }

    return 0;
}
