#include "runtime/semaphore.hpp"

#include "runtime/notify.hpp"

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

PermitRequest::~PermitRequest() {
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.waiters_.withdraw(*this) && granted_) {
        owner_.give_back_locked(1);
    }
}

std::optional<Permit> PermitRequest::take() {
    std::lock_guard lock(owner_.mutex_);
    if (!granted_) {
        return std::nullopt;
    }
    granted_ = false;
    return Permit(owner_);
}

void PermitRequest::woken(Wake reason) {
    granted_ = reason == Wake::signalled;
    ready_.notify_one();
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

std::unique_ptr<PermitRequest> Semaphore::request(Notify& ready) {
    std::unique_ptr<PermitRequest> request(new PermitRequest(*this, ready));
    std::lock_guard lock(mutex_);
    if (closed_) {
        ready.notify_one();
    } else if (permits_ > 0) {
        // By the invariant nobody is queued, so taking it overtakes no one.
        --permits_;
        request->woken(Wake::signalled);
    } else {
        waiters_.enqueue(*request);
    }
    return request;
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
    give_back_locked(count);
}

void Semaphore::give_back_locked(std::size_t count) {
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
