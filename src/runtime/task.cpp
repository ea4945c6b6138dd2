#include "runtime/task.hpp"

namespace runtime::detail {

bool TaskCompletion::is_finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void TaskCompletion::wait() const {
    std::unique_lock lock(mutex_);
    finished_signal_.wait(lock, [this] { return finished_; });
}

bool TaskCompletion::wait_until(Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    if (deadline == Clock::time_point::max()) {
        finished_signal_.wait(lock, [this] { return finished_; });
        return true;
    }
    return finished_signal_.wait_until(lock, deadline, [this] { return finished_; });
}

void TaskCompletion::fail(std::exception_ptr error, std::string description) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        error_ = std::move(error);
        description_ = std::move(description);
        finished_ = true;
    }
    finished_signal_.notify_all();
}

}  // namespace runtime::detail
