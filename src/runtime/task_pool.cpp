#include "runtime/task_pool.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace runtime {

TaskPool::TaskPool(TaskPoolOptions options) : options_(std::move(options)) {}

TaskPool::~TaskPool() {
    (void)shutdown();
}

Status TaskPool::submit(Job&& job) {
    std::vector<std::thread> to_join;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return std::unexpected("task pool is shut down");
        }
        queue_.push_back(std::move(job));
        // Each queued job needs a thread of its own that is waiting for work; a
        // busy thread may be blocked for good, so it does not count. Idle threads
        // already woken but not yet back from their wait still count as idle,
        // and the jobs they will take are still queued, so comparing the two
        // numbers is exact.
        if (idle_ >= queue_.size()) {
            job_ready_.notify_one();
        } else {
            try {
                std::thread thread([this] { work(); });
                auto const id = thread.get_id();
                threads_.emplace(id, std::move(thread));
            } catch (std::system_error const& error) {
                // Without a new thread the job still runs once a busy thread comes
                // back for work; only with no thread at all would it never run.
                if (threads_.empty()) {
                    job = std::move(queue_.back());
                    queue_.pop_back();
                    return std::unexpected(std::string("task pool is shut down: failed to start a thread: ") +
                                           error.what());
                }
            }
        }
        to_join.swap(retired_);
    }
    join_all(to_join);
    return {};
}

Status TaskPool::shutdown() {
    std::vector<std::thread> to_join;
    {
        std::lock_guard lock(mutex_);
        if (threads_.contains(std::this_thread::get_id())) {
            return std::unexpected("a task pool cannot be shut down from one of its own threads");
        }
        stopping_ = true;
        job_ready_.notify_all();
        // No thread can start any more (submit refuses), so this set is final;
        // the threads still drain the queue before they see stopping_.
        for (auto& [id, thread] : threads_) {
            to_join.push_back(std::move(thread));
        }
        threads_.clear();
        for (auto& thread : retired_) {
            to_join.push_back(std::move(thread));
        }
        retired_.clear();
    }
    join_all(to_join);
    return {};
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t TaskPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

bool TaskPool::runs_on_this_thread() const {
    std::lock_guard lock(mutex_);
    return threads_.contains(std::this_thread::get_id());
}

void TaskPool::work() {
    pthread_setname_np(pthread_self(), options_.thread_name.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        if (!queue_.empty()) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_job(job);
            // The job's captures are released before the lock is taken again, so
            // a destructor that submits more work cannot deadlock on mutex_.
            job = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) {
            // shutdown() owns this thread's handle now and joins it.
            return;
        }
        ++idle_;
        auto const woke = job_ready_.wait_for(lock, options_.idle_timeout);
        --idle_;
        if (woke == std::cv_status::timeout && queue_.empty() && !stopping_ &&
            threads_.size() > options_.kept_threads) {
            // Hand this thread's own handle to whoever takes the lock next; a
            // thread cannot join itself.
            auto self = threads_.extract(std::this_thread::get_id());
            retired_.push_back(std::move(self.mapped()));
            return;
        }
    }
}

void TaskPool::join_all(std::vector<std::thread>& threads) {
    for (auto& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads.clear();
}

}  // namespace runtime
