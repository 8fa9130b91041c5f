#pragma once

#include <atomic>

/** Counts the changes of some state, so that a reader that is never called back (a window's
    timer) can notice them: the writer counts after each change, and the reader compares the
    count with the one it saw before it last read the state.

    Threads: any thread counts and reads, a real-time one included; nothing waits.
*/
class ChangeCounter final
{
public:
    /** Counts one change, after the state has changed. */
    void noteChange() noexcept { count.fetch_add (1, std::memory_order_release); }

    int get() const noexcept { return count.load (std::memory_order_acquire); }

    /** One reader's view of a counter: whether it changed since the reader caught up. */
    class Follower final
    {
    public:
        explicit Follower (const ChangeCounter& counterToFollow) noexcept
            : counter (counterToFollow)
            , seen (counterToFollow.get())
        {
        }

        bool hasChanged() const noexcept { return missed || counter.get() != seen; }

        /** Call before reading the state: a change made while it is read is noticed next time. */
        void catchUp() noexcept
        {
            seen = counter.get();
            missed = false;
        }

        /** After catchUp, when the reader could not take in what it read: the next look sees
            a change.
        */
        void lookAgain() noexcept { missed = true; }

    private:
        const ChangeCounter& counter;
        int seen;
        bool missed = false;
    };

private:
    std::atomic<int> count { 0 };
};
