#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "eventually.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task_pool.hpp"

namespace {

TEST(Task, WaitAndJoinReturnTheTasksValue) {
    EXPECT_EQ(runtime::spawn([] { return 42; }).wait(), 42);
    EXPECT_EQ(runtime::spawn([] { return std::string("built"); }).join(), "built");

    auto owned = std::make_unique<int>(7);
    auto move_only = runtime::spawn([owned = std::move(owned)]() mutable { return std::move(owned); });
    std::unique_ptr<int> result = move_only.wait();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, 7);

    std::atomic<bool> ran = false;
    auto nothing = runtime::spawn([&] { ran = true; });
    nothing.wait();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(runtime::spawn([] {}).join().has_value());
}

TEST(Task, FailureIsRethrownByWaitAndDescribedByJoin) {
    auto thrown = runtime::spawn([]() -> int { throw std::invalid_argument("bad slot count"); });
    EXPECT_THROW(
        {
            try {
                thrown.wait();
            } catch (std::invalid_argument const& error) {
                EXPECT_STREQ(error.what(), "bad slot count");
                throw;
            }
        },
        std::invalid_argument);
    // The failure stays: asking again gives it again, never a value.
    EXPECT_THROW(thrown.wait(), std::invalid_argument);

    struct Cases {
        runtime::Task<void> task;
        char const* description;
    };
    Cases cases[] = {
        {runtime::spawn([] { throw std::runtime_error("wait error: broken pipe"); }), "wait error: broken pipe"},
        {runtime::spawn_blocking([] { throw 3; }), "task ended with an exception that is not a std::exception"},
    };
    for (auto& test_case : cases) {
        auto joined = test_case.task.join();
        ASSERT_FALSE(joined.has_value());
        EXPECT_EQ(joined.error(), test_case.description);
    }
}

TEST(Task, ResultIsHandedOutOnlyOnce) {
    auto task = runtime::spawn([] { return std::string("once"); });
    EXPECT_EQ(task.wait(), "once");
    auto again = task.join();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "task result was already taken");
    EXPECT_THROW(task.wait(), std::logic_error);
    EXPECT_TRUE(task.is_finished());
}

TEST(Task, WaitForTimesOutWhileTheTaskRunsAndKeepsTheResult) {
    runtime::Notify release;
    auto task = runtime::spawn([&] {
        release.wait();
        return 5;
    });
    EXPECT_FALSE(task.wait_for(kShort));
    EXPECT_FALSE(task.is_finished());
    release.notify_one();
    EXPECT_TRUE(task.wait_for(kGenerous));
    EXPECT_TRUE(task.is_finished());
    EXPECT_EQ(task.wait(), 5);
}

TEST(Task, DroppedHandleLetsTheTaskRunToCompletion) {
    runtime::Notify release;
    runtime::Notify done;
    std::atomic<int> steps = 0;
    {
        auto task = runtime::spawn([&] {
            release.wait();
            steps = 2;
            done.notify_one();
        });
        steps = 1;
    }
    release.notify_one();
    ASSERT_TRUE(done.wait_for(kGenerous));
    EXPECT_EQ(steps, 2);
}

TEST(Task, CapturesAreReleasedBeforeTheTaskCountsAsFinished) {
    runtime::Semaphore slots(1);
    auto permit = slots.acquire();
    ASSERT_TRUE(permit.has_value());
    auto task = runtime::spawn([held = std::move(*permit)] {});
    task.wait();
    // Whoever waited for the job may rely on its slot being free again.
    EXPECT_EQ(slots.available(), 1u);
}

TEST(Task, TaskRefusedByItsExecutorFailsWithTheReason) {
    runtime::TaskPool pool;
    ASSERT_TRUE(pool.shutdown().has_value());
    std::atomic<bool> ran = false;
    auto refused = runtime::spawn_on(pool, [&] { ran = true; });
    EXPECT_TRUE(refused.is_finished());
    auto joined = refused.join();
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), "task pool is shut down");
    EXPECT_THROW(refused.wait(), std::runtime_error);
    EXPECT_FALSE(ran);
}

TEST(Task, SpawnAndSpawnBlockingUseTheirOwnPools) {
    auto on_tasks = runtime::spawn([] {
        return std::pair(runtime::task_pool().runs_on_this_thread(), runtime::blocking_pool().runs_on_this_thread());
    });
    auto on_blocking = runtime::spawn_blocking([] {
        return std::pair(runtime::task_pool().runs_on_this_thread(), runtime::blocking_pool().runs_on_this_thread());
    });
    EXPECT_EQ(on_tasks.wait(), std::pair(true, false));
    EXPECT_EQ(on_blocking.wait(), std::pair(false, true));
    EXPECT_FALSE(runtime::task_pool().runs_on_this_thread());
}

TEST(Task, TaskAwaitsBlockingWorkItStarted) {
    // The usual shape of an asynchronous command: a task that hands a slow
    // call to the blocking pool and waits for its result.
    auto command = runtime::spawn([] {
        auto download = runtime::spawn_blocking([] { return std::string("archive"); });
        auto failed = runtime::spawn_blocking([]() -> int { throw std::runtime_error("connection refused"); });
        auto failure = failed.join();
        return download.wait() + "/" + (failure ? "ok" : failure.error());
    });
    EXPECT_EQ(command.wait(), "archive/connection refused");
}

}  // namespace
