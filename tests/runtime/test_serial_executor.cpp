#include "runtime/serial_executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"

namespace {

using runtime::SerialExecutor;
using runtime::StopPolicy;

std::unique_ptr<SerialExecutor> make_executor() {
    auto executor = SerialExecutor::create();
    EXPECT_TRUE(executor.has_value());
    return std::move(*executor);
}

TEST(SerialExecutor, RunsJobsOneAtATimeInSubmissionOrder) {
    auto executor = make_executor();
    constexpr int count = 200;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<int> most_at_once = 0;
    std::vector<runtime::Task<void>> tasks;
    for (int index = 0; index < count; ++index) {
        tasks.push_back(runtime::spawn_on(*executor, [&, index] {
            int const now = ++running;
            most_at_once = std::max(most_at_once.load(), now);
            // No lock around `order`: jobs never overlap (most_at_once shows it).
            order.push_back(index);
            std::this_thread::yield();
            --running;
        }));
    }
    for (auto& task : tasks) {
        task.wait();
    }
    std::vector<int> expected(count);
    for (int index = 0; index < count; ++index) {
        expected[index] = index;
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most_at_once, 1);
}

TEST(SerialExecutor, EverySubmittersJobsKeepTheirOrder) {
    auto executor = make_executor();
    constexpr int submitters = 4;
    constexpr int per_submitter = 100;
    std::vector<std::vector<int>> seen(submitters);
    std::vector<std::thread> threads;
    for (int submitter = 0; submitter < submitters; ++submitter) {
        threads.emplace_back([&, submitter] {
            for (int index = 0; index < per_submitter; ++index) {
                EXPECT_TRUE(executor->submit([&, submitter, index] { seen[submitter].push_back(index); }).has_value());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    executor.reset();  // drains
    for (auto const& jobs : seen) {
        ASSERT_EQ(jobs.size(), static_cast<std::size_t>(per_submitter));
        EXPECT_TRUE(std::is_sorted(jobs.begin(), jobs.end()));
    }
}

TEST(SerialExecutor, DestructionDrainsQueuedJobs) {
    auto executor = make_executor();
    runtime::Notify release;
    std::atomic<int> finished = 0;
    ASSERT_TRUE(executor->submit([&] { release.wait(); }).has_value());
    for (int index = 0; index < 10; ++index) {
        ASSERT_TRUE(executor->submit([&] { ++finished; }).has_value());
    }
    EXPECT_EQ(finished, 0);
    release.notify_one();
    executor.reset();
    EXPECT_EQ(finished, 10);
}

TEST(SerialExecutor, StopWithDiscardDropsQueuedJobsAndFailsTheirTasks) {
    auto executor = make_executor();
    runtime::Notify started;
    runtime::Notify release;
    auto running = runtime::spawn_on(*executor, [&] {
        started.notify_one();
        release.wait();
        return 1;
    });
    std::vector<runtime::Task<int>> queued;
    for (int index = 0; index < 3; ++index) {
        queued.push_back(runtime::spawn_on(*executor, [] { return 2; }));
    }
    ASSERT_TRUE(started.wait_for(kGenerous));

    std::thread stopper([&] { EXPECT_TRUE(executor->stop(StopPolicy::discard).has_value()); });
    for (auto& task : queued) {
        auto joined = task.join();
        ASSERT_FALSE(joined.has_value());
        EXPECT_EQ(joined.error(), "task was dropped before it ran");
    }
    // The job already running is not cut short.
    EXPECT_FALSE(running.is_finished());
    release.notify_one();
    stopper.join();
    EXPECT_EQ(running.wait(), 1);

    auto refused = executor->submit([] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "serial executor is stopped");
    EXPECT_EQ(executor->pending(), 0u);
}

TEST(SerialExecutor, KnowsItsOwnThreadAndCannotBeStoppedFromIt) {
    auto executor = make_executor();
    EXPECT_FALSE(executor->runs_on_this_thread());
    auto inside = runtime::spawn_on(*executor, [&] {
        auto stopped = executor->stop(StopPolicy::drain);
        return std::pair(executor->runs_on_this_thread(), stopped.has_value() ? std::string() : stopped.error());
    });
    EXPECT_EQ(inside.wait(), std::pair(true, std::string("a serial executor cannot be stopped from its own thread")));
}

}  // namespace
