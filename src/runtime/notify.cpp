#include "runtime/notify.hpp"

namespace runtime {

void Notify::notify_one() {
    std::lock_guard lock(mutex_);
    if (!waiters_.wake_one(Wake::signalled)) {
        stored_ = true;
    }
}

void Notify::notify_waiters() {
    std::lock_guard lock(mutex_);
    waiters_.wake_all(Wake::signalled);
}

void Notify::wait() {
    wait_until(Clock::time_point::max());
}

bool Notify::wait_for(std::chrono::nanoseconds timeout) {
    return wait_until(deadline_after(timeout));
}

bool Notify::wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (stored_) {
        stored_ = false;
        return true;
    }
    return waiters_.wait(lock, deadline).has_value();
}

std::size_t Notify::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace runtime
