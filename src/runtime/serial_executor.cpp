#include "runtime/serial_executor.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace runtime {

Result<std::unique_ptr<SerialExecutor>> SerialExecutor::create(SerialExecutorOptions const& options) {
    // Not make_unique: the constructor is private.
    std::unique_ptr<SerialExecutor> executor(new SerialExecutor());
    try {
        // The id is set under the lock before the thread can look at the queue,
        // so runs_on_this_thread is right from the first job on.
        std::lock_guard lock(executor->mutex_);
        executor->thread_ = std::thread([raw = executor.get(), name = options.thread_name] { raw->work(name); });
        executor->thread_id_ = executor->thread_.get_id();
    } catch (std::system_error const& error) {
        return std::unexpected(std::string("failed to start the serial executor: ") + error.what());
    }
    return executor;
}

SerialExecutor::~SerialExecutor() {
    (void)stop(StopPolicy::drain);
}

Status SerialExecutor::submit(Job&& job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return std::unexpected("serial executor is stopped");
        }
        queue_.push_back(std::move(job));
    }
    job_ready_.notify_one();
    return {};
}

Status SerialExecutor::stop(StopPolicy policy) {
    if (runs_on_this_thread()) {
        return std::unexpected("a serial executor cannot be stopped from its own thread");
    }
    std::lock_guard stop_lock(stop_mutex_);
    std::deque<Job> discarded;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (policy == StopPolicy::discard) {
            discarded.swap(queue_);
        }
    }
    job_ready_.notify_one();
    // Dropped outside the lock: destroying a job may fail its task, which
    // wakes that task's waiters, and they may call pending() at once.
    discarded.clear();
    if (thread_.joinable()) {
        thread_.join();
    }
    return {};
}

std::size_t SerialExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool SerialExecutor::runs_on_this_thread() const {
    std::lock_guard lock(mutex_);
    return thread_id_ == std::this_thread::get_id();
}

void SerialExecutor::work(std::string const& thread_name) {
    pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        job_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run_job(job);
        job = nullptr;
        lock.lock();
    }
}

}  // namespace runtime
