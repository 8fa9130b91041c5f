/*
 * Wakes a sleeping thread: a counting semaphore, a Windows semaphore object there and a POSIX one
 * elsewhere. Each signal lets one wait through, and a signal made before the wait is kept, so none
 * is lost.
 */
#include "WakeSignal.h"

#include "WindowsApi.h"

#if JUCE_WINDOWS

// Starts at zero, so the first wait blocks until a signal comes.
WakeSignal::WakeSignal()
    : handle (CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr))
{
    jassert (handle != nullptr);
}

WakeSignal::~WakeSignal() { CloseHandle (handle); }

void WakeSignal::signal() noexcept { ReleaseSemaphore (handle, 1, nullptr); }

void WakeSignal::wait() noexcept { WaitForSingleObject (handle, INFINITE); }

#else
#include <cerrno>

WakeSignal::WakeSignal()
{
    // A second argument of 0 shares the semaphore among this process's threads only; the count
    // starts at zero.
    [[maybe_unused]] const auto result = sem_init (&semaphore, 0, 0);
    jassert (result == 0);
}

WakeSignal::~WakeSignal() { sem_destroy (&semaphore); }

void WakeSignal::signal() noexcept { sem_post (&semaphore); }

void WakeSignal::wait() noexcept
{
    // A signal handler may interrupt the wait; only a real post ends it.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}
#endif
