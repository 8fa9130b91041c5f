/*
 * Runs the console program as a child process on two pipes and talks to it one line at a time.
 * start launches it and waits for a "ready " or "error " line. run writes one command and gathers
 * the reply lines until "ok" or "error ". getEvents builds on run. readLine keeps any bytes read
 * past a newline in pending, so no reply is lost between calls. stop asks the console to quit and
 * kill forces it; both end in reap, which leaves pid and both descriptors at -1.
 */
#include "ConsoleProcess.h"
#include "SpawnWithPipes.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ConsoleProcess::~ConsoleProcess()
{
    stop();
}

bool ConsoleProcess::start (const juce::StringArray& arguments)
{
    // Stopping first lets start be called again on a running object without leaking the earlier
    // child or its pipes.
    stop();
    error = {};

    // A console that vanished must not take the test program with it when written to.
    std::signal (SIGPIPE, SIG_IGN);

    // The console sets its own parent-death signal, so it never outlives the test program.
    std::vector<std::string> words { QUILLMERE_TEST_CONSOLE };

    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    error = testing_helpers::spawnWithPipes (std::move (words), "the console", pid, toConsole, fromConsole);

    if (error.isNotEmpty())
        return false;

    pending.clear();

    juce::String line;

    // Each line may take up to five seconds. Lines other than "ready " or "error " are skipped, so
    // output printed before the report does not count as failure.
    while (readLine (line, 5000))
        if (line.startsWith ("ready ") || line.startsWith ("error "))
            break;

    if (! line.startsWith ("ready "))
    {
        // If the pipe closed before any line, line stays empty and the fixed message is used
        // instead.
        error = line.isNotEmpty() ? line : juce::String ("the console did not report its port");
        kill();
        return false;
    }

    return true;
}

juce::StringArray ConsoleProcess::run (const juce::String& command)
{
    juce::StringArray lines;

    if (pid <= 0)
    {
        error = "the console is not running";
        return lines;
    }

    const auto text = (command + "\n").toStdString();

    // With SIGPIPE ignored, writing to a console that has exited makes write return -1 instead of
    // ending the test program. A short write is treated the same way.
    if (::write (toConsole, text.data(), text.size()) != (ssize_t) text.size())
    {
        error = "the console does not listen";
        return lines;
    }

    juce::String line;

    // The ten seconds apply to each line, not to the whole reply, so a long reply that keeps
    // arriving is never cut off.
    while (readLine (line, 10000))
    {
        if (line == "ok")
            return lines;

        if (line.startsWith ("error "))
        {
            error = command + ": " + line;
            return lines;
        }

        lines.add (line);
    }

    error = command + ": no answer within ten seconds";
    return lines;
}

juce::StringArray ConsoleProcess::getEvents()
{
    juce::StringArray events;

    for (const auto& line : run ("events"))
        if (line.startsWith ("event "))
            events.add (line.fromFirstOccurrenceOf ("event ", false, false));

    return events;
}

// Hands out a complete line from pending first, without its newline. Otherwise it polls and reads
// until a newline arrives, the deadline passes, or the pipe reaches end of file or fails. A
// partial last line stays in pending.
bool ConsoleProcess::readLine (juce::String& line, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto newline = pending.find ('\n');

        if (newline != std::string::npos)
        {
            line = juce::String (pending.substr (0, newline));
            pending.erase (0, newline + 1);
            return true;
        }

        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline || fromConsole < 0)
            return false;

        pollfd fd { fromConsole, POLLIN, 0 };

        // A poll that times out or is interrupted goes back to the deadline check instead of
        // reading.
        if (::poll (&fd, 1, (int) (deadline - now)) <= 0)
            continue;

        char buffer[4096];
        const auto received = ::read (fromConsole, buffer, sizeof (buffer));

        if (received <= 0)
            return false;

        pending.append (buffer, (size_t) received);
    }
}

// Checks every 5 ms whether the child has exited. After the timeout it kills the child and waits
// for it, so no zombie remains. Resetting pid and the descriptors to -1 makes later calls to reap,
// stop and kill do nothing harmful.
void ConsoleProcess::reap (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (pid > 0)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
            break;

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            break;
        }

        juce::Thread::sleep (5);
    }

    pid = -1;

    for (auto* fd : { &toConsole, &fromConsole })
    {
        if (*fd >= 0)
            ::close (*fd);

        *fd = -1;
    }
}

void ConsoleProcess::kill()
{
    if (pid > 0)
        ::kill (pid, SIGKILL);

    reap (5000);
}

void ConsoleProcess::stop()
{
    if (pid <= 0)
        return;

    // The result of this write is ignored: if the console has already gone, reap still collects it
    // or kills it after five seconds.
    const std::string quit ("quit\n");
    [[maybe_unused]] const auto written = ::write (toConsole, quit.data(), quit.size());
    reap (5000);
}
