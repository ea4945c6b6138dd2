#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

#include "runtime/timer.hpp"

namespace runtime {

// Why a waiter was woken.
enum class Wake {
    signalled,  // it was handed what it waited for (a permit, a notification)
    closed,     // the thing it waited on was closed; it gets nothing
};

// A first-come, first-served queue of waiters, the common core of Semaphore
// and Notify. Every blocked thread has its own condition variable, so a
// wake-up goes to exactly the waiter chosen (the oldest) and can never be
// taken by a thread that arrived later, which a shared condition variable
// with notify_one would allow.
//
// The queue has no mutex of its own: every call must be made while holding
// the owner's mutex, the same one passed to wait(). That lets the owner
// update its own state (permit count, stored wake-up) and the queue in one
// step.
class WaitQueue {
public:
    // One place in the queue. A blocked thread's place wakes its thread; a place
    // that blocks no thread (a permit request) records the wake-up instead.
    class Place {
    public:
        // Called once, under the owner's mutex, after the place left the queue.
        virtual void woken(Wake reason) = 0;

    protected:
        ~Place() = default;
    };

    WaitQueue() = default;
    WaitQueue(WaitQueue const&) = delete;
    WaitQueue& operator=(WaitQueue const&) = delete;

    // Blocks until a waker picks this waiter or `deadline` passes. Returns how
    // it was woken, or nothing on time-out (the waiter has then left the queue;
    // a wake-up given at the very same moment is still reported, never lost).
    // `lock` must hold the owner's mutex; it is released while blocked.
    [[nodiscard]] std::optional<Wake> wait(std::unique_lock<std::mutex>& lock,
                                           Clock::time_point deadline = Clock::time_point::max());

    // Queues a place that blocks no thread, behind everyone already waiting.
    void enqueue(Place& place);
    // Takes a queued place out without waking it; false when it is not queued.
    bool withdraw(Place& place);

    // Wakes the oldest waiter with `reason`. Returns false when nobody waits.
    bool wake_one(Wake reason);

    // Wakes every current waiter with `reason`, oldest first.
    void wake_all(Wake reason);

    [[nodiscard]] bool empty() const { return waiters_.empty(); }
    [[nodiscard]] std::size_t size() const { return waiters_.size(); }

private:
    // The places live with their owners (a blocked thread's on its stack); the
    // list only points at them.
    std::list<Place*> waiters_;
};

}  // namespace runtime
