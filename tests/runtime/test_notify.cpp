#include "runtime/notify.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "eventually.hpp"

namespace {

using runtime::Notify;

TEST(Notify, WakeUpGivenWithNobodyWaitingIsKeptForTheNextWait) {
    Notify notify;
    notify.notify_one();
    EXPECT_TRUE(notify.wait_for(std::chrono::nanoseconds::zero()));
    // Consumed: nothing is left for a second wait.
    EXPECT_FALSE(notify.wait_for(kShort));

    notify.notify_one();
    notify.wait();  // returns at once; a lost wake-up would hang here
    EXPECT_FALSE(notify.wait_for(kShort));
}

TEST(Notify, SeveralNotifiesWithNobodyWaitingKeepExactlyOne) {
    for (int notifies : {2, 5, 100}) {
        SCOPED_TRACE(notifies);
        Notify notify;
        for (int index = 0; index < notifies; ++index) {
            notify.notify_one();
        }
        EXPECT_TRUE(notify.wait_for(kGenerous));
        EXPECT_FALSE(notify.wait_for(kShort));
    }
}

// Starts waiters one after another so that their arrival order is known;
// each records its index when woken.
struct Waiters {
    Notify& notify;
    std::mutex mutex;
    std::vector<int> woken;
    std::vector<std::thread> threads;

    Waiters(Notify& target, int count) : notify(target) {
        for (int index = 0; index < count; ++index) {
            threads.emplace_back([this, index] {
                if (notify.wait_for(kGenerous)) {
                    std::lock_guard lock(mutex);
                    woken.push_back(index);
                }
            });
            EXPECT_TRUE(eventually([&] { return notify.waiting() == static_cast<std::size_t>(index) + 1; }));
        }
    }

    std::size_t woken_count() {
        std::lock_guard lock(mutex);
        return woken.size();
    }

    ~Waiters() {
        notify.notify_waiters();
        for (auto& thread : threads) {
            thread.join();
        }
    }
};

TEST(Notify, NotifyOneWakesOneWaiterOldestFirstAndKeepsNothing) {
    Notify notify;
    {
        Waiters waiters(notify, 5);
        for (int round = 1; round <= 5; ++round) {
            notify.notify_one();
            ASSERT_TRUE(eventually([&] { return waiters.woken_count() == static_cast<std::size_t>(round); }));
            EXPECT_EQ(notify.waiting(), static_cast<std::size_t>(5 - round));
        }
        EXPECT_EQ(waiters.woken, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // Every wake-up went to a waiter, so none was also kept.
    EXPECT_FALSE(notify.wait_for(kShort));
}

TEST(Notify, TimedOutWaiterLeavesSoTheNextWakeUpIsKept) {
    Notify notify;
    EXPECT_FALSE(notify.wait_for(kShort));
    EXPECT_EQ(notify.waiting(), 0u);
    // Had the timed-out waiter stayed queued, this wake-up would go to it and
    // be lost.
    notify.notify_one();
    EXPECT_TRUE(notify.wait_for(std::chrono::nanoseconds::zero()));
}

TEST(Notify, NotifyWaitersWakesEveryWaiterAndKeepsNothing) {
    Notify notify;
    {
        Waiters waiters(notify, 4);
        notify.notify_waiters();
        ASSERT_TRUE(eventually([&] { return waiters.woken_count() == 4; }));
    }
    EXPECT_FALSE(notify.wait_for(kShort));
    // With nobody waiting it stores nothing either.
    notify.notify_waiters();
    EXPECT_FALSE(notify.wait_for(kShort));
}

}  // namespace
