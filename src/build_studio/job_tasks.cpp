/*
 * Counts running tasks and those inside a report under one mutex, so that shutdown can wait until
 * no other task is at work. A thread-local record says which task the calling thread runs;
 * bindings set it, and reports and the wait read it. Closing must come before waiting, or new
 * tasks could still enter.
 */
#include "build_studio/job_tasks.hpp"

namespace build {
namespace {

// The tasks a thread runs at this moment: pool threads take one task after another.
struct Current {
    JobTasks* tasks = nullptr;
    bool reporting = false;
};
thread_local Current current;

}  // namespace

JobTasks::Entry::~Entry() {
    // A moved-from entry holds null, so a place is given up once.
    if (tasks_) tasks_->leave();
}

JobTasks::Entry::Binding::Binding(JobTasks* tasks) : previous_(current.tasks), previous_reporting_(current.reporting) {
    current = {.tasks = tasks, .reporting = false};
}

JobTasks::Entry::Binding::~Binding() {
    current = {.tasks = previous_, .reporting = previous_reporting_};
}

JobTasks::Report::~Report() {
    if (counted_) counted_->end_report();
}

std::optional<JobTasks::Entry> JobTasks::enter() {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    ++running_;
    return Entry(shared_from_this());
}

JobTasks::Report JobTasks::report() {
    // Not one of these tasks, or already inside a report of its own: nothing to count.
    if (current.tasks != this || current.reporting) return Report(nullptr, true);
    std::lock_guard lock(mutex_);
    if (closed_) return Report(nullptr, false);
    ++reporting_;
    current.reporting = true;
    return Report(this, true);
}

void JobTasks::end_report() {
    current.reporting = false;
    {
        std::lock_guard lock(mutex_);
        --reporting_;
    }
    changed_.notify_all();
}

void JobTasks::leave() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    // The entry's shared pointer keeps this object alive past the unlock.
    changed_.notify_all();
}

void JobTasks::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool JobTasks::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t JobTasks::waited_for() const {
    // A caller inside a report is already in reporting_; with 3 running, 1 reporting and a working
    // caller, 3 - 2 leaves 1.
    std::size_t self = current.tasks == this && !current.reporting ? 1 : 0;
    std::size_t excluded = reporting_ + self;
    return running_ > excluded ? running_ - excluded : 0;
}

bool JobTasks::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waited_for() == 0; });
}

}  // namespace build
