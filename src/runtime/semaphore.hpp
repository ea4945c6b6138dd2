#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/wait_queue.hpp"
#include "util/result.hpp"

namespace runtime {

class Notify;
class Semaphore;
class PermitRequest;

// One permit of a Semaphore, held for as long as the object lives. Moving
// passes the permit on; destroying it gives the permit back (to the oldest
// waiter first). The Semaphore must outlive its permits.
class [[nodiscard]] Permit {
public:
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(Permit const&) = delete;
    Permit& operator=(Permit const&) = delete;
    ~Permit();

    // Drops the permit without giving it back: the semaphore has one permit
    // fewer from now on. Together with add_permits this lets a caller change
    // the number of usable slots for good; a caller that wants to lower the
    // count only for a while keeps the Permit objects instead ("withheld").
    void forget();

    // Gives the permit back now instead of at destruction.
    void release();

    // False once the permit was moved away, forgotten or released.
    [[nodiscard]] bool holds() const { return owner_ != nullptr; }

private:
    friend class Semaphore;
    friend class PermitRequest;
    explicit Permit(Semaphore& owner) : owner_(&owner) {}

    Semaphore* owner_;
};

// A place in a Semaphore's queue that blocks no thread, for a task that must heed
// other wake-ups while it waits and must not lose its turn by looking at them.
// Made by Semaphore::request. Destroying it leaves the queue; a permit that was
// handed to it and not taken goes back (to the oldest waiter first).
class PermitRequest final : WaitQueue::Place {
public:
    PermitRequest(PermitRequest const&) = delete;
    PermitRequest& operator=(PermitRequest const&) = delete;
    ~PermitRequest();

    // The permit once it was handed over; nothing while still queued or after the
    // semaphore closed.
    [[nodiscard]] std::optional<Permit> take();

private:
    friend class Semaphore;
    PermitRequest(Semaphore& owner, Notify& ready) : owner_(owner), ready_(ready) {}
    void woken(Wake reason) override;

    Semaphore& owner_;
    Notify& ready_;
    bool granted_ = false;
};

// A fair counting semaphore that can be closed.
//
// Fair means strictly first come, first served: a permit that becomes free
// (given back or added) goes straight to the oldest waiter, and a caller that
// arrives while others wait queues behind them even when a permit is free
// at that instant (it is already promised to the head of the queue). So no
// waiter is ever overtaken, however many there are.
//
// Closing wakes every waiter with a failure, and every later acquire fails;
// permits already held stay valid and may still be given back.
//
// All member functions may be called from any thread. The semaphore must
// outlive its waiters and its permits; share it (std::shared_ptr) when its
// users outlive the scope that made it.
class Semaphore {
public:
    explicit Semaphore(std::size_t permits);
    Semaphore(Semaphore const&) = delete;
    Semaphore& operator=(Semaphore const&) = delete;
    ~Semaphore() = default;

    // Blocks until a permit is free and it is this caller's turn. Fails with
    // "semaphore is closed" when the semaphore is or becomes closed.
    [[nodiscard]] Result<Permit> acquire();

    // As acquire, but gives up after `timeout` with "timed out waiting for a
    // permit"; the caller then leaves the queue without taking anything.
    [[nodiscard]] Result<Permit> acquire_for(std::chrono::nanoseconds timeout);

    // Joins the queue without blocking: `ready` is notified once a permit is
    // handed to the request (at once when one is free and nobody waits) or the
    // semaphore closes. A closed semaphore notifies at once and hands nothing.
    [[nodiscard]] std::unique_ptr<PermitRequest> request(Notify& ready);

    // Takes a permit only if one is free and nobody is queued ahead; never
    // blocks. Fails with "no permit available" or "semaphore is closed".
    [[nodiscard]] Result<Permit> try_acquire();

    // Adds `count` permits, handing them to queued waiters in arrival order
    // first.
    void add_permits(std::size_t count);

    // Wakes all waiters with a failure and makes every later acquire fail.
    // Closing twice is harmless.
    void close();

    // Permits free at this instant (not counting those handed to waiters).
    [[nodiscard]] std::size_t available() const;
    // Threads queued for a permit at this instant.
    [[nodiscard]] std::size_t waiting() const;
    [[nodiscard]] bool is_closed() const;

private:
    friend class Permit;
    friend class PermitRequest;

    Result<Permit> acquire_until(Clock::time_point deadline);
    void give_back(std::size_t count);
    // Caller holds `mutex_`.
    void give_back_locked(std::size_t count);

    mutable std::mutex mutex_;
    // Invariant: permits_ is 0 whenever someone waits, because a free permit
    // is handed to the head of the queue at once.
    std::size_t permits_;
    bool closed_ = false;
    WaitQueue waiters_;
};

}  // namespace runtime
