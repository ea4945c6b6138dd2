#pragma once

#include <chrono>

namespace runtime {

using Clock = std::chrono::steady_clock;

// The moment `timeout` from now. Saturates instead of overflowing, so a caller
// may pass nanoseconds::max() to mean "practically forever" (a coarser max(),
// such as hours::max(), overflows already when converted to nanoseconds); a
// negative timeout means "now". Any thread.
[[nodiscard]] Clock::time_point deadline_after(std::chrono::nanoseconds timeout);

// Blocks the calling thread for `duration` (nothing when it is not positive).
// Inside a task this holds the task's thread, which is fine: the pools grow
// instead of starving. Any thread.
void sleep_for(std::chrono::nanoseconds duration);

// Blocks the calling thread until `deadline` has passed. Any thread.
void sleep_until(Clock::time_point deadline);

}  // namespace runtime
