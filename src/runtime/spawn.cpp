#include "runtime/spawn.hpp"

namespace runtime {

TaskPool& task_pool() {
    // A function-local static starts safely from any thread on first use, and
    // its destructor joins the threads at exit, so no thread outlives main's
    // statics unjoined. Statics created after the pool are destroyed before
    // it, so work still running at exit must not rely on them; the
    // application stops its background work before returning from main.
    static TaskPool pool(TaskPoolOptions{.thread_name = "zandrel-task", .kept_threads = 4});
    return pool;
}

TaskPool& blocking_pool() {
    static TaskPool pool(TaskPoolOptions{.thread_name = "zandrel-block", .kept_threads = 1});
    return pool;
}

}  // namespace runtime
