#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/job.hpp"
#include "util/result.hpp"

namespace runtime {

struct SerialExecutorOptions {
    // At most 15 characters show in a debugger or `top -H`.
    std::string thread_name = "zandrel-serial";
};

// What stop() does with jobs submitted but not yet started.
enum class StopPolicy {
    drain,    // run them all, in order, then stop
    discard,  // drop them unrun; tasks made by spawn_on fail with "task was dropped before it ran"
};

// One dedicated thread that runs submitted jobs one at a time, in the order
// of submission; the core runs its synchronous commands here so that they
// never run on the GUI main thread and never overlap each other.
//
// A job that blocks holds up every job behind it; that is the point (order),
// so blocking work belongs on the blocking pool, awaited from here only when
// the order must include it.
//
// The destructor stops with StopPolicy::drain. After stop began, submit
// fails. submit, pending and runs_on_this_thread may be called from any
// thread; stop and the destructor from any thread but the executor's own.
class SerialExecutor {
public:
    [[nodiscard]] static Result<std::unique_ptr<SerialExecutor>> create(SerialExecutorOptions const& options = {});

    SerialExecutor(SerialExecutor const&) = delete;
    SerialExecutor& operator=(SerialExecutor const&) = delete;
    ~SerialExecutor();

    // Queues `job` behind every job submitted before it. Fails with "serial
    // executor is stopped" once stop began; `job` is then left untouched.
    [[nodiscard]] Status submit(Job&& job);

    // Stops taking jobs, handles the queued ones as `policy` says, waits for
    // the running job to end and joins the thread. A second call just waits
    // for the first. Fails when called from the executor's own thread.
    Status stop(StopPolicy policy);

    // Jobs queued and not yet started.
    [[nodiscard]] std::size_t pending() const;
    // Whether the calling thread is the executor's thread; for assertions that
    // a function runs where it must.
    [[nodiscard]] bool runs_on_this_thread() const;

private:
    SerialExecutor() = default;
    void work(std::string const& thread_name);

    mutable std::mutex mutex_;
    std::condition_variable job_ready_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread::id thread_id_;
    // Held through a whole stop() so that concurrent stops join only once.
    std::mutex stop_mutex_;
    std::thread thread_;
};

}  // namespace runtime
