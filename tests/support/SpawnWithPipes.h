#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_helpers
{
    /** Starts a program (the first word, a path) with the other words as its arguments, its
        standard input and output on pipes of the caller's: toChild writes to its input,
        fromChild reads its output. Returns an empty string, or what went wrong, with the
        program described as given; on failure nothing is left open and pid is -1.

        Spawned, not forked: the test programs run threads of their own (JUCE's, the port
        watcher's), and a forked copy of a multithreaded program may hang on a lock held at
        the fork.
    */
    inline juce::String spawnWithPipes (std::vector<std::string> words, const juce::String& description, pid_t& pid, int& toChild, int& fromChild)
    {
        pid = -1;
        int input[2], output[2];

        if (::pipe2 (input, O_CLOEXEC) != 0)
            return "no pipes";

        if (::pipe2 (output, O_CLOEXEC) != 0)
        {
            ::close (input[0]);
            ::close (input[1]);
            return "no pipes";
        }

        std::vector<char*> argv;

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
        {
            pid = -1;

            for (const auto fd : { input[0], input[1], output[0], output[1] })
                ::close (fd);

            return "cannot start " + description + ": " + juce::String (std::strerror (spawned));
        }

        ::close (input[0]);
        ::close (output[1]);
        toChild = input[1];
        fromChild = output[0];
        return {};
    }
}
