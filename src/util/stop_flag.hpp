#pragma once

#include "util/fd.hpp"

#include <atomic>

namespace util {

// A flag that is raised once and stays raised, and that a thread blocked in poll on
// other descriptors waits for beside them: once raised, its descriptor is readable
// for good. Any thread.
class StopFlag {
public:
    StopFlag();
    StopFlag(StopFlag const&) = delete;
    StopFlag& operator=(StopFlag const&) = delete;

    void raise();
    [[nodiscard]] bool raised() const { return raised_; }
    // Readable once raised. -1 when the system had no descriptor left to give: the flag
    // is then seen only where raised() is asked, not by a poll that is under way.
    [[nodiscard]] int fd() const { return fd_.get(); }

private:
    Fd fd_;
    std::atomic<bool> raised_{false};
};

}  // namespace util
