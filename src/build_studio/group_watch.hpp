#pragma once

#include <memory>

#include <sys/types.h>

namespace build {

// A small process of the application's own that ends the builders' process groups
// when the application is gone, however it ended (SIGKILL included): it reads a
// pipe that only the application holds, and its end of file means the application
// has no more say. It leads a session of its own, so a signal to the application's
// group does not reach it, and it ignores SIGTERM, SIGINT and SIGHUP.
class GroupWatch {
public:
    // Nothing when the process cannot be made (the start-up check of the next
    // start still ends what is left over).
    [[nodiscard]] static std::unique_ptr<GroupWatch> start();

    GroupWatch(GroupWatch const&) = delete;
    GroupWatch& operator=(GroupWatch const&) = delete;
    // Closes the pipe: the watch ends the groups it still knows and exits; it is reaped here.
    ~GroupWatch();

    // The group led by `leader` (not reaped yet) is to end with the application.
    void watch(pid_t leader);
    // The group is gone or about to be reaped: the watch must never signal it.
    void forget(pid_t leader);

    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    GroupWatch(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}

    pid_t pid_;
    int pipe_;
};

}  // namespace build
