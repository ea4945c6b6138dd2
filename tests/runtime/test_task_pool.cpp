#include "runtime/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "eventually.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"

namespace {

using runtime::TaskPool;
using runtime::TaskPoolOptions;

// A meeting point for `count` tasks: each arrives and waits until all have.
// Unlike std::latch it gives up after a generous bound, so a pool that fails
// to grow fails the test instead of hanging it (and its shutdown) for ever.
class Rendezvous {
public:
    explicit Rendezvous(int count) : count_(count) {}
    bool meet() {
        ++arrived_;
        return eventually([&] { return arrived_.load() >= count_; });
    }

private:
    int const count_;
    std::atomic<int> arrived_ = 0;
};

// Submits `count` tasks that can only finish together; true when all did.
bool run_together(TaskPool& pool, int count) {
    Rendezvous rendezvous(count);
    std::vector<runtime::Task<bool>> tasks;
    for (int index = 0; index < count; ++index) {
        tasks.push_back(runtime::spawn_on(pool, [&] { return rendezvous.meet(); }));
    }
    bool all_met = true;
    for (auto& task : tasks) {
        auto met = task.join();
        all_met = all_met && met.has_value() && *met;
    }
    return all_met;
}

TEST(TaskPool, TaskBlockedOnASemaphoreDoesNotStarveOtherTasks) {
    runtime::Semaphore gate(0);
    auto blocked = runtime::spawn([&] { return gate.acquire().has_value(); });
    // Only another task can open the gate; if the pool did not grow for it,
    // both would wait for ever.
    auto opener = runtime::spawn([&] { gate.add_permits(1); });
    opener.wait();
    ASSERT_TRUE(blocked.wait_for(kGenerous));
    EXPECT_TRUE(blocked.wait());
}

TEST(TaskPool, GrowsUntilEveryWaitingTaskHasAThread) {
    TaskPool pool(TaskPoolOptions{.kept_threads = 1});
    constexpr int count = 48;
    EXPECT_TRUE(run_together(pool, count));
    EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(count));
}

TEST(TaskPool, BurstOnIdleThreadsStillGetsAThreadPerTask) {
    // Idle threads that were woken but have not yet taken their job must not
    // be counted twice when more jobs arrive right behind.
    TaskPool pool(TaskPoolOptions{.kept_threads = 4});
    ASSERT_TRUE(run_together(pool, 4));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(eventually([&] { return pool.idle_count() == pool.thread_count(); }));
        // More tasks than threads, so some must wake idle threads and the
        // rest start new ones.
        ASSERT_TRUE(run_together(pool, static_cast<int>(pool.thread_count()) + 4));
    }
}

TEST(TaskPool, ReusesAnIdleThreadInsteadOfStartingAnother) {
    TaskPool pool;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(eventually([&] { return pool.idle_count() == pool.thread_count(); }));
        ASSERT_TRUE(runtime::spawn_on(pool, [] {}).join().has_value());
    }
    EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(TaskPool, IdleThreadsRetireDownToTheKeptNumber) {
    TaskPool pool(TaskPoolOptions{.kept_threads = 2, .idle_timeout = std::chrono::milliseconds(20)});
    constexpr int count = 8;
    ASSERT_TRUE(run_together(pool, count));
    EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(count));
    ASSERT_TRUE(eventually([&] { return pool.thread_count() == 2; }));
    // The kept threads stay, and new work still runs.
    EXPECT_EQ(runtime::spawn_on(pool, [] { return 1; }).wait(), 1);
    EXPECT_GE(pool.thread_count(), 2u);
}

TEST(TaskPool, ShutdownRunsQueuedJobsThenRefusesNewOnes) {
    TaskPool pool;
    runtime::Notify release;
    std::atomic<int> finished = 0;
    std::vector<runtime::Task<void>> tasks;
    tasks.push_back(runtime::spawn_on(pool, [&] {
        release.wait();
        ++finished;
    }));
    for (int index = 0; index < 20; ++index) {
        tasks.push_back(runtime::spawn_on(pool, [&] { ++finished; }));
    }
    release.notify_one();
    ASSERT_TRUE(pool.shutdown().has_value());
    EXPECT_EQ(finished, 21);
    EXPECT_EQ(pool.thread_count(), 0u);
    for (auto& task : tasks) {
        EXPECT_TRUE(task.is_finished());
    }

    auto refused = pool.submit([] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "task pool is shut down");
    EXPECT_TRUE(pool.shutdown().has_value());  // a second shutdown is harmless
}

TEST(TaskPool, ShutdownFromOneOfItsOwnThreadsFails) {
    TaskPool pool;
    auto attempt = runtime::spawn_on(pool, [&] { return pool.shutdown(); });
    auto status = attempt.wait();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "a task pool cannot be shut down from one of its own threads");
    // The pool still works.
    EXPECT_EQ(runtime::spawn_on(pool, [] { return 2; }).wait(), 2);
}

TEST(TaskPool, ThreadSurvivesABareJobThatThrows) {
    TaskPool pool(TaskPoolOptions{.kept_threads = 1});
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("bare job failed on purpose"); }).has_value());
    runtime::Notify done;
    ASSERT_TRUE(pool.submit([&] { done.notify_one(); }).has_value());
    EXPECT_TRUE(done.wait_for(kGenerous));
}

TEST(TaskPool, RefusedJobIsLeftWithTheCaller) {
    TaskPool pool;
    ASSERT_TRUE(pool.shutdown().has_value());
    std::atomic<bool> ran = false;
    runtime::Job job = [&] { ran = true; };
    EXPECT_FALSE(pool.submit(std::move(job)).has_value());
    ASSERT_TRUE(static_cast<bool>(job));
    job();
    EXPECT_TRUE(ran);
}

}  // namespace
