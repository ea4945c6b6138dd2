#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include "runtime/wait_queue.hpp"

namespace runtime {

// A wake-up signal between threads that keeps one wake-up for later.
//
// notify_one wakes the oldest waiter; when nobody waits it stores a single
// wake-up instead, which the next wait consumes at once. Several notifies
// with nobody waiting still store just one, so a waiter that comes late sees
// "something happened since you last looked", not how often. That is what a
// loop re-reading some shared setting after each wake-up needs: a change made
// while the loop was busy is never missed, and a burst of changes costs one
// extra pass.
//
// All member functions may be called from any thread.
class Notify {
public:
    Notify() = default;
    Notify(Notify const&) = delete;
    Notify& operator=(Notify const&) = delete;

    // Wakes the oldest waiter, or stores one wake-up if nobody waits.
    void notify_one();

    // Wakes every current waiter and stores nothing; for announcing a state
    // that all of them re-check (for example "shutting down").
    void notify_waiters();

    // Returns at once, consuming it, when a wake-up is stored; otherwise blocks
    // until notified.
    void wait();

    // As wait, but gives up after `timeout`. Returns whether it was woken; a
    // time-out consumes nothing.
    [[nodiscard]] bool wait_for(std::chrono::nanoseconds timeout);

    // Threads blocked in wait at this instant.
    [[nodiscard]] std::size_t waiting() const;

private:
    bool wait_until(Clock::time_point deadline);

    mutable std::mutex mutex_;
    bool stored_ = false;
    WaitQueue waiters_;
};

}  // namespace runtime
