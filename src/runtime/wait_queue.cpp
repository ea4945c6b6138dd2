#include "runtime/wait_queue.hpp"

#include <algorithm>

namespace runtime {
namespace {

struct BlockedThread final : WaitQueue::Place {
    std::condition_variable wake_up;
    std::optional<Wake> reason;

    void woken(Wake why) override {
        reason = why;
        // Notifying under the owner's mutex is deliberate: once the mutex is
        // released the woken waiter may return and this place (on its stack) be gone.
        wake_up.notify_one();
    }
};

}  // namespace

std::optional<Wake> WaitQueue::wait(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    BlockedThread self;
    auto const place = waiters_.insert(waiters_.end(), &self);
    bool const forever = deadline == Clock::time_point::max();
    while (!self.reason) {
        if (forever) {
            // Waiting until time_point::max() would go through the clock's
            // arithmetic for nothing; a plain wait says what is meant.
            self.wake_up.wait(lock);
        } else if (self.wake_up.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    if (self.reason) {
        // The waker has already taken this waiter off the list.
        return self.reason;
    }
    waiters_.erase(place);
    return std::nullopt;
}

void WaitQueue::enqueue(Place& place) {
    waiters_.push_back(&place);
}

bool WaitQueue::withdraw(Place& place) {
    auto const found = std::ranges::find(waiters_, &place);
    if (found == waiters_.end()) {
        return false;
    }
    waiters_.erase(found);
    return true;
}

bool WaitQueue::wake_one(Wake reason) {
    if (waiters_.empty()) {
        return false;
    }
    Place* const oldest = waiters_.front();
    waiters_.pop_front();
    oldest->woken(reason);
    return true;
}

void WaitQueue::wake_all(Wake reason) {
    while (wake_one(reason)) {
    }
}

}  // namespace runtime
