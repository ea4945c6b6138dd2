#pragma once

#include <type_traits>
#include <utility>

#include "runtime/task.hpp"
#include "runtime/task_pool.hpp"

namespace runtime {

// The process-wide pool for the application's asynchronous commands and
// tasks. Started on first use; shut down (queued work finished, threads
// joined) when static objects are destroyed at exit. Any thread.
TaskPool& task_pool();

// The process-wide pool for blocking work (network, child processes, long
// file work), kept apart from task_pool() so that a burst of slow blocking
// calls never leaves the tasks waiting behind them, and so that both can be
// told apart when debugging. Same mechanism and lifetime. Any thread.
TaskPool& blocking_pool();

// Runs `function` as a task on task_pool(). Any thread.
template <class F>
auto spawn(F&& function) {
    return spawn_on(task_pool(), std::forward<F>(function));
}

// Runs `function` on blocking_pool(). Any thread.
template <class F>
auto spawn_blocking(F&& function) {
    return spawn_on(blocking_pool(), std::forward<F>(function));
}

}  // namespace runtime
