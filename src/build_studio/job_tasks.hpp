#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace build {

// The tasks that work on one Build Studio state: its job tasks and its two
// background tasks. Shutdown waits for them, so that none of them goes on touching
// the groups file, the environment or the process's services once the state is
// shut down (a process that ends tears those down right after).
//
// A task that is inside a report when shutdown begins is not waited for: the
// application's sink waits for the main thread there, and the main thread is the
// one that shuts down. Once closed, no task may begin a report, so such a task only
// finishes the one it is in and then ends without touching anything more.
//
// Any thread.
class JobTasks : public std::enable_shared_from_this<JobTasks> {
public:
    // A task's place, from before it is handed to the pool until it has dropped
    // everything it held. Move-only; leaving it (destruction) lets shutdown go on.
    class Entry {
    public:
        Entry(Entry&& other) noexcept = default;
        Entry& operator=(Entry&&) = delete;
        Entry(Entry const&) = delete;
        Entry& operator=(Entry const&) = delete;
        ~Entry();

        // Marks the calling thread as running this task, until the returned guard goes.
        class Binding {
        public:
            Binding(Binding const&) = delete;
            Binding& operator=(Binding const&) = delete;
            ~Binding();

        private:
            friend class Entry;
            explicit Binding(JobTasks* tasks);
            JobTasks* previous_;
            bool previous_reporting_;
        };
        [[nodiscard]] Binding bind() const { return Binding(tasks_.get()); }

    private:
        friend class JobTasks;
        explicit Entry(std::shared_ptr<JobTasks> tasks) : tasks_(std::move(tasks)) {}
        std::shared_ptr<JobTasks> tasks_;
    };

    // A report (a call of the sink) made by a task. Refused once closed.
    class Report {
    public:
        Report(Report const&) = delete;
        Report& operator=(Report const&) = delete;
        ~Report();
        [[nodiscard]] explicit operator bool() const { return allowed_; }

    private:
        friend class JobTasks;
        Report(JobTasks* counted, bool allowed) : counted_(counted), allowed_(allowed) {}
        JobTasks* counted_;
        bool allowed_;
    };

    // A place for a new task; nothing once closed (the task is not to run).
    [[nodiscard]] std::optional<Entry> enter();
    // Whether the calling code may report now. A thread that runs none of these
    // tasks (a command, a test) may always report; it is never waited for.
    [[nodiscard]] Report report();

    // Refuses new tasks and reports from now on.
    void close();
    [[nodiscard]] bool closed() const;
    // After close: blocks until every task has ended or is inside a report it began
    // before the close. A task that calls it does not wait for itself. Gives up
    // after `limit`; false when some task was still at work then.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds limit);

private:
    void leave();
    void end_report();
    [[nodiscard]] std::size_t waited_for() const;  // caller holds mutex_

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;    // entries not yet left
    std::size_t reporting_ = 0;  // of their tasks, those inside a report
    bool closed_ = false;
};

}  // namespace build
