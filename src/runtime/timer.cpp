#include "runtime/timer.hpp"

#include <thread>

namespace runtime {

Clock::time_point deadline_after(std::chrono::nanoseconds timeout) {
    auto const now = Clock::now();
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return now;
    }
    // Comparing against the head-room first keeps the addition in range; a
    // signed overflow here would be undefined behaviour, not just a wrong time.
    auto const head_room = Clock::time_point::max() - now;
    if (timeout >= head_room) {
        return Clock::time_point::max();
    }
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

void sleep_for(std::chrono::nanoseconds duration) {
    if (duration > std::chrono::nanoseconds::zero()) {
        sleep_until(deadline_after(duration));
    }
}

void sleep_until(Clock::time_point deadline) {
    // sleep_until may return early on a signal; loop until the clock agrees.
    while (Clock::now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

}  // namespace runtime
