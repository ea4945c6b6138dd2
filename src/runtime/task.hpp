#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/job.hpp"
#include "runtime/timer.hpp"
#include "util/result.hpp"

namespace runtime {

namespace detail {

// The part of a task's shared state that does not depend on its result
// type: whether it has finished, and how it failed if it did.
class TaskCompletion {
public:
    [[nodiscard]] bool is_finished() const;
    void wait() const;
    [[nodiscard]] bool wait_until(Clock::time_point deadline) const;

    // Records a failure unless the task already finished; the first outcome
    // wins. `description` is what join() reports.
    void fail(std::exception_ptr error, std::string description);

protected:
    // Marks the task finished after `store` has put the result in place, both
    // under the lock so that a waiter never sees one without the other.
    template <class Store>
    void succeed_with(Store&& store) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return;
            }
            std::forward<Store>(store)();
            finished_ = true;
        }
        finished_signal_.notify_all();
    }

    // The failure, if any, and whether the result was already handed out.
    // Called only after wait() returned.
    std::exception_ptr error_;
    std::string description_;
    bool taken_ = false;
    mutable std::mutex mutex_;

private:
    mutable std::condition_variable finished_signal_;
    bool finished_ = false;
};

template <class T>
class TaskState : public TaskCompletion {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    void succeed(Stored value) {
        succeed_with([&] { value_.emplace(std::move(value)); });
    }

    // Blocks until finished, then hands the value out (once) or the failure.
    Result<T> take_result() {
        wait();
        std::lock_guard lock(mutex_);
        if (error_) {
            return std::unexpected(description_);
        }
        if (taken_) {
            return std::unexpected("task result was already taken");
        }
        taken_ = true;
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*value_);
        }
    }

    // As take_result, but a failure comes back as the original exception.
    T take() {
        wait();
        std::exception_ptr error;
        {
            std::lock_guard lock(mutex_);
            error = error_;
        }
        if (error) {
            std::rethrow_exception(error);
        }
        auto result = take_result();
        if (!result) {
            throw std::logic_error(result.error());
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*result);
        }
    }

private:
    std::optional<Stored> value_;
};

// The job an executor runs for a task. Destroying it unrun (an executor
// that discards queued work) fails the task instead of leaving its waiter
// blocked for ever.
template <class T, class F>
class TaskRunner {
public:
    TaskRunner(std::shared_ptr<TaskState<T>> state, F function)
        : state_(std::move(state)), function_(std::move(function)) {}
    TaskRunner(TaskRunner&&) noexcept = default;
    TaskRunner& operator=(TaskRunner&&) = delete;
    TaskRunner(TaskRunner const&) = delete;

    ~TaskRunner() {
        if (state_) {
            state_->fail(std::make_exception_ptr(std::runtime_error("task was dropped before it ran")),
                         "task was dropped before it ran");
        }
    }

    void operator()() noexcept {
        std::optional<typename TaskState<T>::Stored> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                (*function_)();
                value.emplace();
            } else {
                value.emplace((*function_)());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // The function and its captures (a Permit, say) go before anyone is
        // told the task finished, so a waiter never races their destructors.
        try {
            function_.reset();
        } catch (...) {
            if (!error) {
                error = std::current_exception();
            }
        }
        auto state = std::move(state_);
        if (error) {
            state->fail(error, describe_exception(error));
        } else {
            state->succeed(std::move(*value));
        }
    }

private:
    std::shared_ptr<TaskState<T>> state_;
    std::optional<F> function_;
};

}  // namespace detail

// The handle of a task started by spawn, spawn_blocking or spawn_on.
//
// Dropping the handle detaches the task: it still runs to completion, and
// its result is discarded. A task that throws does not terminate anything:
// the exception is caught on the task's thread and kept, and wait()
// rethrows that same exception, while join() reports it as a failure whose
// text is the exception's what(). A task whose executor refused it or
// discarded it unrun fails the same way, with the executor's reason.
//
// Move-only; a moved-from handle may only be destroyed or assigned to. A
// value is handed out once: wait() or join() take it, and a later call fails
// with "task result was already taken" (a failure is reported every time).
// Any thread may wait, but a task must not wait for its own handle.
template <class T>
class Task {
public:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    ~Task() = default;

    // Blocks until the task ends; returns its value or rethrows its exception.
    T wait() { return state_->take(); }

    // Blocks until the task ends; its value, or its failure as text.
    [[nodiscard]] Result<T> join() { return state_->take_result(); }

    // Blocks until the task ends or `timeout` passes; returns whether it ended.
    // The result stays in place for wait() or join().
    [[nodiscard]] bool wait_for(std::chrono::nanoseconds timeout) const {
        return state_->wait_until(deadline_after(timeout));
    }

    [[nodiscard]] bool is_finished() const { return state_->is_finished(); }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

// Anything that runs jobs: TaskPool, SerialExecutor.
template <class E>
concept Executor = requires(E& executor, Job job) {
    { executor.submit(std::move(job)) } -> std::same_as<Status>;
};

// Runs `function` on `executor` and returns the handle of its result.
template <Executor E, class F>
requires std::invocable < std::decay_t<F>
& > auto spawn_on(E& executor, F&& function) -> Task<std::invoke_result_t<std::decay_t<F>&>> {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(!std::is_reference_v<T>, "a task returns a value, not a reference");
    auto state = std::make_shared<detail::TaskState<T>>();
    Job job(detail::TaskRunner<T, std::decay_t<F>>(state, std::forward<F>(function)));
    if (auto submitted = executor.submit(std::move(job)); !submitted) {
        // The refused job is still ours; recording the reason first means its
        // runner's "dropped" message below no longer applies.
        state->fail(std::make_exception_ptr(std::runtime_error(submitted.error())), submitted.error());
    }
    return Task<T>(std::move(state));
}

}  // namespace runtime
