#include "build_studio/group_watch.hpp"

#include "build_studio/build_state.hpp"
#include "util/fd.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace build {
namespace {

struct Message {
    std::int32_t watch;  // 1: watch the group, 0: forget it
    std::int32_t leader;
};

// The watch process. Forked from a process with many threads, so only system calls
// from here on: no allocation, no lock another thread may have held at the fork.
[[noreturn]] void run_watch(int input) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(signal_number, &ignore, nullptr);
    if (input != STDIN_FILENO) {
        ::dup2(input, STDIN_FILENO);
    }
    // It holds nothing of the application's open: no pipe, socket or file stays open because of it.
    ::close_range(STDIN_FILENO + 1, ~0U, 0);

    // A group stays watched from its start until the application reaps its leader;
    // a job holds a slot all that time, so there are never more than the slots.
    std::array<pid_t, max_concurrency * 2> groups{};
    std::size_t count = 0;
    Message message{};
    std::size_t have = 0;
    while (true) {
        auto got = ::read(STDIN_FILENO, reinterpret_cast<char*>(&message) + have, sizeof message - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
        if (have < sizeof message) continue;
        have = 0;
        if (message.watch && count < groups.size()) {
            groups[count++] = message.leader;
        } else if (!message.watch) {
            for (std::size_t i = 0; i < count; ++i) {
                if (groups[i] != message.leader) continue;
                groups[i] = groups[--count];
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

void send(int pipe, bool watch, pid_t leader) {
    Message message{.watch = watch ? 1 : 0, .leader = static_cast<std::int32_t>(leader)};
    // A watch that is gone (killed on its own) cannot be helped here; the next
    // start's check covers for it.
    (void)util::write_all(pipe, std::string_view(reinterpret_cast<char const*>(&message), sizeof message));
}

}  // namespace

std::unique_ptr<GroupWatch> GroupWatch::start() {
    auto pipe = util::make_pipe();
    if (!pipe) return nullptr;
    pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    if (pid == 0) run_watch(pipe->read.get());
    return std::unique_ptr<GroupWatch>(new GroupWatch(pid, pipe->write.release()));
}

GroupWatch::~GroupWatch() {
    ::close(pipe_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void GroupWatch::watch(pid_t leader) {
    send(pipe_, true, leader);
}
void GroupWatch::forget(pid_t leader) {
    send(pipe_, false, leader);
}

}  // namespace build
