#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace util {

// What the system's process table says of one process (/proc/<pid>/stat).
struct ProcessEntry {
    char state = '?';  // 'Z' for a zombie
    pid_t parent = 0;
    pid_t session = 0;
    // When it started, in clock ticks after boot: with the pid, it names one process
    // for good, since a pid handed out again comes with a later start.
    std::uint64_t start_time = 0;
};

// Nothing when no process has the pid.
[[nodiscard]] std::optional<ProcessEntry> process_entry(pid_t pid);

// The live (not zombie) processes of a session.
[[nodiscard]] std::vector<pid_t> session_members(pid_t session);

// SIGKILL to `pid` only while it is a process that started at `earliest` or later;
// a pidfd holds on to the process between the check and the signal.
void kill_if_started_since(pid_t pid, std::uint64_t earliest);

}  // namespace util
