#include "runtime/semaphore.hpp"

#include "runtime/notify.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"

namespace {

using runtime::Permit;
using runtime::Semaphore;

// Starts `count` threads that each acquire one permit, strictly one after the
// other: thread i starts only once thread i-1 is queued, so arrival order is
// known. Each records its index when served, then runs `on_served`.
struct QueuedWaiters {
    Semaphore& semaphore;
    std::mutex mutex;
    std::vector<int> served;
    std::vector<std::string> failures;
    std::vector<std::optional<Permit>> permits;
    std::vector<std::thread> threads;

    QueuedWaiters(Semaphore& target, int count, bool keep_permit) : semaphore(target), permits(count) {
        std::size_t const already_waiting = semaphore.waiting();
        for (int index = 0; index < count; ++index) {
            threads.emplace_back([this, index, keep_permit] {
                auto permit = semaphore.acquire();
                std::lock_guard lock(mutex);
                if (!permit) {
                    failures.push_back(permit.error());
                    return;
                }
                served.push_back(index);
                if (keep_permit) {
                    permits[index] = std::move(*permit);
                }
            });
            std::size_t const expected = already_waiting + static_cast<std::size_t>(index) + 1;
            EXPECT_TRUE(eventually([&] { return semaphore.waiting() == expected; }));
        }
    }

    std::vector<int> served_now() {
        std::lock_guard lock(mutex);
        return served;
    }

    void join() {
        for (auto& thread : threads) {
            thread.join();
        }
        threads.clear();
    }

    ~QueuedWaiters() {
        // A failed expectation must not leave threads blocked for ever.
        semaphore.close();
        join();
        // Permits go back while the semaphore still exists.
        permits.clear();
    }
};

TEST(Semaphore, PermitsAreTakenAndGivenBackByTheirOwners) {
    Semaphore semaphore(2);
    auto first = semaphore.acquire();
    auto second = semaphore.try_acquire();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(semaphore.available(), 0u);
    auto third = semaphore.try_acquire();
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error(), "no permit available");

    // Assigning over a held permit gives the old one back.
    *first = std::move(*second);
    EXPECT_FALSE(second->holds());
    EXPECT_TRUE(first->holds());
    EXPECT_EQ(semaphore.available(), 1u);

    first->release();
    EXPECT_EQ(semaphore.available(), 2u);
    first->release();  // releasing twice gives back nothing more
    EXPECT_EQ(semaphore.available(), 2u);

    {
        auto scoped = semaphore.acquire();
        ASSERT_TRUE(scoped.has_value());
        EXPECT_EQ(semaphore.available(), 1u);
    }
    EXPECT_EQ(semaphore.available(), 2u);
}

TEST(Semaphore, AcquireForTimesOutAndLeavesTheQueue) {
    Semaphore semaphore(0);
    auto permit = semaphore.acquire_for(kShort);
    ASSERT_FALSE(permit.has_value());
    EXPECT_EQ(permit.error(), "timed out waiting for a permit");
    EXPECT_EQ(semaphore.waiting(), 0u);

    // The permit added later is free, not promised to the waiter that left.
    semaphore.add_permits(1);
    EXPECT_EQ(semaphore.available(), 1u);
    EXPECT_TRUE(semaphore.acquire_for(std::chrono::nanoseconds::zero()).has_value());
}

TEST(Semaphore, AcquireForGetsAPermitThatComesInTime) {
    Semaphore semaphore(0);
    std::optional<Result<Permit>> outcome;
    // nanoseconds::max() must not overflow the deadline (UBSan would stop here).
    std::thread waiter([&] { outcome = semaphore.acquire_for(std::chrono::nanoseconds::max()); });
    ASSERT_TRUE(eventually([&] { return semaphore.waiting() == 1; }));
    semaphore.add_permits(1);
    waiter.join();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->has_value());
    EXPECT_EQ(semaphore.available(), 0u);
}

TEST(Semaphore, CloseWakesEveryWaiterAndFailsEveryLaterAcquire) {
    Semaphore semaphore(1);
    auto held = semaphore.acquire();
    ASSERT_TRUE(held.has_value());
    {
        QueuedWaiters waiters(semaphore, 8, false);
        semaphore.close();
        waiters.join();
        EXPECT_TRUE(waiters.served.empty());
        EXPECT_EQ(waiters.failures, std::vector<std::string>(8, "semaphore is closed"));
    }
    EXPECT_TRUE(semaphore.is_closed());

    std::vector<std::function<Result<Permit>()>> const later = {
        [&] { return semaphore.acquire(); },
        [&] { return semaphore.try_acquire(); },
        [&] { return semaphore.acquire_for(kGenerous); },
    };
    for (auto const& acquire : later) {
        auto permit = acquire();
        ASSERT_FALSE(permit.has_value());
        EXPECT_EQ(permit.error(), "semaphore is closed");
    }

    // A permit held across the close is still given back, harmlessly.
    held->release();
    EXPECT_EQ(semaphore.available(), 1u);
    EXPECT_FALSE(semaphore.try_acquire().has_value());
}

TEST(Semaphore, ServesManyWaitersStrictlyInArrivalOrder) {
    Semaphore semaphore(0);
    constexpr int count = 64;
    // Each waiter gives its permit back at once, which hands it to the next
    // one in line; any overtaking shows up as a wrong order.
    QueuedWaiters waiters(semaphore, count, false);
    semaphore.add_permits(1);
    waiters.join();
    std::vector<int> expected(count);
    for (int index = 0; index < count; ++index) {
        expected[index] = index;
    }
    EXPECT_EQ(waiters.served, expected);
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(Semaphore, AddedPermitsGoToTheOldestWaitersFirst) {
    Semaphore semaphore(0);
    QueuedWaiters waiters(semaphore, 10, true);
    semaphore.add_permits(4);
    ASSERT_TRUE(eventually([&] { return waiters.served_now().size() == 4; }));
    auto served = waiters.served_now();
    std::sort(served.begin(), served.end());
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(semaphore.waiting(), 6u);
    EXPECT_EQ(semaphore.available(), 0u);
}

// A permit freed while someone waits is promised to that waiter at once, so
// a caller that comes along in the same instant cannot take it, by any way
// of freeing it.
TEST(Semaphore, NewcomerNeverOvertakesAQueuedWaiter) {
    struct Case {
        char const* name;
        std::function<void(Semaphore&, std::optional<Permit>&)> free_one;
    };
    std::vector<Case> const cases = {
        {"add_permits", [](Semaphore& semaphore, std::optional<Permit>&) { semaphore.add_permits(1); }},
        {"permit released", [](Semaphore&, std::optional<Permit>& held) { held->release(); }},
        {"permit destroyed", [](Semaphore&, std::optional<Permit>& held) { held.reset(); }},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        Semaphore semaphore(1);
        std::optional<Permit> held;
        held.emplace(*semaphore.acquire());
        QueuedWaiters waiters(semaphore, 1, true);

        test_case.free_one(semaphore, held);
        auto newcomer = semaphore.try_acquire();
        EXPECT_FALSE(newcomer.has_value());
        std::optional<Result<Permit>> timed;
        std::thread late([&] { timed = semaphore.acquire_for(kShort); });
        late.join();
        EXPECT_FALSE(timed->has_value());

        ASSERT_TRUE(eventually([&] { return waiters.served_now().size() == 1; }));
        EXPECT_EQ(semaphore.available(), 0u);
    }
}

// How a setting of usable slots is kept over a fixed semaphore: permits
// beyond the setting are acquired and kept aside ("withheld"); raising the
// setting gives kept permits back, lowering it withholds more, queued in
// the same first-come line as everyone else.
TEST(Semaphore, WithheldPermitsLimitUsableSlotsUntilGivenBack) {
    Semaphore slots(5);
    std::vector<Permit> withheld;
    auto withhold_to = [&](std::size_t target) {
        while (withheld.size() > target) {
            withheld.pop_back();
        }
        while (withheld.size() < target) {
            auto permit = slots.acquire();
            ASSERT_TRUE(permit.has_value());
            withheld.push_back(std::move(*permit));
        }
    };

    withhold_to(3);  // usable slots: 2
    auto job_one = slots.try_acquire();
    auto job_two = slots.try_acquire();
    ASSERT_TRUE(job_one.has_value());
    ASSERT_TRUE(job_two.has_value());
    {
        QueuedWaiters queued_jobs(slots, 2, true);
        withhold_to(1);  // usable slots: 4, so both queued jobs start
        ASSERT_TRUE(eventually([&] { return queued_jobs.served_now().size() == 2; }));
        EXPECT_EQ(slots.available(), 0u);

        // Lowering to 3 usable slots must not stop a running job: the
        // withholder waits for a slot like a job, behind a job queued earlier.
        QueuedWaiters late_job(slots, 1, true);
        std::thread withholder([&] { withhold_to(2); });
        ASSERT_TRUE(eventually([&] { return slots.waiting() == 2; }));
        job_one->release();
        ASSERT_TRUE(eventually([&] { return late_job.served_now().size() == 1; }));
        EXPECT_EQ(slots.waiting(), 1u);  // the withholder is still in line
        job_two->release();
        withholder.join();
        EXPECT_EQ(withheld.size(), 2u);
        EXPECT_EQ(slots.available(), 0u);
    }
    // Every permit came back: three jobs' through QueuedWaiters, two still
    // withheld here.
    EXPECT_EQ(slots.available(), 3u);
    withheld.clear();
    EXPECT_EQ(slots.available(), 5u);
}

TEST(Semaphore, ARequestKeepsItsTurnWithoutBlocking) {
    Semaphore slots(1);
    runtime::Notify ready;
    auto running = slots.try_acquire();
    ASSERT_TRUE(running.has_value());

    auto request = slots.request(ready);
    EXPECT_FALSE(request->take()) << "still queued";
    EXPECT_EQ(slots.waiting(), 1u);
    {
        // A waiter that comes later stays behind the request.
        QueuedWaiters later(slots, 1, true);
        running->release();
        EXPECT_TRUE(ready.wait_for(kGenerous));
        auto permit = request->take();
        ASSERT_TRUE(permit.has_value());
        EXPECT_TRUE(later.served_now().empty());
        EXPECT_FALSE(request->take()) << "a permit is taken once";
        permit->release();
        ASSERT_TRUE(eventually([&] { return later.served_now().size() == 1; }));
    }
}

TEST(Semaphore, ARequestGrantedAndNotTakenOrWithdrawnTakesNothing) {
    Semaphore slots(1);
    runtime::Notify ready;
    // Granted at once and never taken: dropping the request passes the permit on.
    auto granted_at_once = slots.request(ready);
    EXPECT_TRUE(ready.wait_for(kGenerous));
    EXPECT_EQ(slots.available(), 0u);
    granted_at_once.reset();
    EXPECT_EQ(slots.available(), 1u);

    // Withdrawn while queued: it leaves its place and takes nothing.
    auto holder = slots.try_acquire();
    ASSERT_TRUE(holder.has_value());
    auto withdrawn = slots.request(ready);
    EXPECT_EQ(slots.waiting(), 1u);
    withdrawn.reset();
    EXPECT_EQ(slots.waiting(), 0u);
    holder->release();
    EXPECT_EQ(slots.available(), 1u);

    // Closing notifies a queued request and hands it nothing.
    auto blocker = slots.try_acquire();
    ASSERT_TRUE(blocker.has_value());
    auto closed = slots.request(ready);
    slots.close();
    EXPECT_TRUE(ready.wait_for(kGenerous));
    EXPECT_FALSE(closed->take());
}

TEST(Semaphore, ForgottenPermitsShrinkTheCountAndAddedOnesGrowIt) {
    Semaphore semaphore(3);
    {
        auto permit = semaphore.acquire();
        ASSERT_TRUE(permit.has_value());
        permit->forget();
        EXPECT_FALSE(permit->holds());
    }
    EXPECT_EQ(semaphore.available(), 2u);
    semaphore.add_permits(4);
    EXPECT_EQ(semaphore.available(), 6u);
}

}  // namespace
