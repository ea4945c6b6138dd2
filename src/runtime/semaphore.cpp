#include "runtime/semaphore.hpp"

#include <utility>

namespace runtime {

Permit::Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

Permit& Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

Permit::~Permit() {
    release();
}

void Permit::forget() {
    owner_ = nullptr;
}

void Permit::release() {
    if (Semaphore* const owner = std::exchange(owner_, nullptr)) {
        owner->give_back(1);
    }
}

Semaphore::Semaphore(std::size_t permits) : permits_(permits) {}

Result<Permit> Semaphore::acquire() {
    return acquire_until(Clock::time_point::max());
}

Result<Permit> Semaphore::acquire_for(std::chrono::nanoseconds timeout) {
    return acquire_until(deadline_after(timeout));
}

Result<Permit> Semaphore::acquire_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        return std::unexpected("semaphore is closed");
    }
    if (permits_ > 0) {
        // By the invariant nobody is queued, so taking it overtakes no one.
        --permits_;
        return Permit(*this);
    }
    auto const wake = waiters_.wait(lock, deadline);
    if (!wake) {
        return std::unexpected("timed out waiting for a permit");
    }
    if (*wake == Wake::closed) {
        return std::unexpected("semaphore is closed");
    }
    // The waker has already taken the permit off the count for us.
    return Permit(*this);
}

Result<Permit> Semaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return std::unexpected("semaphore is closed");
    }
    if (permits_ == 0) {
        return std::unexpected("no permit available");
    }
    --permits_;
    return Permit(*this);
}

void Semaphore::add_permits(std::size_t count) {
    give_back(count);
}

void Semaphore::give_back(std::size_t count) {
    std::lock_guard lock(mutex_);
    // A closed semaphore has no waiters, so the permits simply return to the
    // count; nobody can take them any more.
    while (count > 0 && waiters_.wake_one(Wake::signalled)) {
        --count;
    }
    permits_ += count;
}

void Semaphore::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiters_.wake_all(Wake::closed);
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(mutex_);
    return permits_;
}

std::size_t Semaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool Semaphore::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace runtime
