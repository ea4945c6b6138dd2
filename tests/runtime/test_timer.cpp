#include "runtime/timer.hpp"

#include <gtest/gtest.h>

namespace {

using runtime::Clock;
using runtime::deadline_after;

TEST(Timer, DeadlineSaturatesInsteadOfOverflowing) {
    // UBSan stops the test on a signed overflow, so these also check that.
    EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max()), Clock::time_point::max());
    EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max() - std::chrono::nanoseconds(1)), Clock::time_point::max());
}

TEST(Timer, DeadlineOfAPastOrZeroTimeoutIsNow) {
    for (auto timeout :
         {std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(-5), std::chrono::nanoseconds::min()}) {
        auto const before = Clock::now();
        auto const deadline = deadline_after(timeout);
        EXPECT_GE(deadline, before);
        EXPECT_LE(deadline, Clock::now());
    }
}

TEST(Timer, DeadlineOfAPositiveTimeoutLiesThatFarAhead) {
    auto const before = Clock::now();
    auto const deadline = deadline_after(std::chrono::hours(1));
    auto const after = Clock::now();
    EXPECT_GE(deadline, before + std::chrono::hours(1));
    EXPECT_LE(deadline, after + std::chrono::hours(1));
}

TEST(Timer, SleepUntilReturnsOnlyOnceTheDeadlinePassed) {
    auto const deadline = deadline_after(std::chrono::milliseconds(5));
    runtime::sleep_until(deadline);
    EXPECT_GE(Clock::now(), deadline);
    // Non-positive durations return at once instead of misbehaving.
    runtime::sleep_for(std::chrono::nanoseconds::min());
    runtime::sleep_for(std::chrono::nanoseconds::zero());
}

}  // namespace
