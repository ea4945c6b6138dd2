#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/job.hpp"
#include "util/result.hpp"

namespace runtime {

struct TaskPoolOptions {
    // Given to the threads (at most 15 characters show) so that a debugger or
    // `top -H` tells the pools apart.
    std::string thread_name = "zandrel-task";
    // Idle threads beyond this many retire after `idle_timeout`; this many are
    // kept once started so that short bursts do not create threads each time.
    std::size_t kept_threads = 2;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
};

// Runs jobs on threads that it starts as needed.
//
// The pool has no upper bound: whenever a job is submitted and no thread is
// free to take it, a new thread starts. So a job that blocks (on a
// Semaphore, a Notify, another task, a child process) holds only its own
// thread, and jobs that wait for each other can never deadlock the pool.
// Threads that stay idle for `idle_timeout` retire, down to `kept_threads`.
//
// shutdown() (also run by the destructor) stops taking jobs, lets every job
// already submitted run to its end, and joins every thread. A job still
// blocked at that point delays shutdown until it ends.
//
// All member functions may be called from any thread, except shutdown and the
// destructor from one of the pool's own threads (it would have to join
// itself).
class TaskPool {
public:
    explicit TaskPool(TaskPoolOptions options = {});
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;
    ~TaskPool();

    // Queues `job` and makes sure a thread will take it. Fails with "task pool
    // is shut down" after shutdown began, or when no thread exists and none
    // can be started; `job` is then left untouched.
    [[nodiscard]] Status submit(Job&& job);

    // Stops taking jobs, runs those queued, joins all threads. Idempotent.
    // Fails when called from one of the pool's own threads.
    Status shutdown();

    // Threads alive at this instant (running a job or idle).
    [[nodiscard]] std::size_t thread_count() const;
    // Threads waiting for a job at this instant.
    [[nodiscard]] std::size_t idle_count() const;
    // Whether the calling thread is one of this pool's threads.
    [[nodiscard]] bool runs_on_this_thread() const;

private:
    void work();
    // Joins threads that retired; never called with mutex_ held, because
    // joining waits for a thread that may still be on its way out.
    static void join_all(std::vector<std::thread>& threads);

    TaskPoolOptions const options_;
    mutable std::mutex mutex_;
    std::condition_variable job_ready_;
    std::deque<Job> queue_;
    // Live threads by id, so that a retiring thread can find and hand over its
    // own std::thread object to be joined.
    std::unordered_map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> retired_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace runtime
