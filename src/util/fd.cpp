#include "util/fd.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace util {

Fd::~Fd() {
    reset();
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int Fd::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(fd_);
    }
    fd_ = fd;
}

Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected("failed to create pipe: " + system_error_text(errno));
    }
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

namespace {

// Blocks SIGPIPE on the calling thread for its lifetime; a SIGPIPE raised by a write
// on this thread while blocked is consumed, so the write reports EPIPE instead.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
    }
    ~SigpipeGuard() {
        if (raised_ && !was_pending_) {
            timespec zero{};
            while (sigtimedwait(&sigpipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(SigpipeGuard const&) = delete;
    SigpipeGuard& operator=(SigpipeGuard const&) = delete;

    void note_broken_pipe() { raised_ = true; }

private:
    sigset_t sigpipe_{};
    sigset_t previous_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

// Waits until the descriptor is ready for `events`; used only for non-blocking ones.
Status wait_ready(int fd, short events) {
    pollfd entry{fd, events, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
    return {};
}

}  // namespace

Status write_all(int fd, std::string_view data) {
    SigpipeGuard guard;
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (auto ready = wait_ready(fd, POLLOUT); !ready) {
                    return std::unexpected("failed to write: " + ready.error());
                }
                continue;
            }
            if (errno == EPIPE) guard.note_broken_pipe();
            return std::unexpected("failed to write: " + system_error_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::size_t> write_some(int fd, std::string_view data) {
    SigpipeGuard guard;
    while (true) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written >= 0) return static_cast<std::size_t>(written);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EPIPE) guard.note_broken_pipe();
        return std::unexpected("failed to write: " + system_error_text(errno));
    }
}

Result<std::string> read_some(int fd, std::size_t capacity) {
    std::string chunk(capacity, '\0');
    while (true) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got >= 0) {
            chunk.resize(static_cast<std::size_t>(got));
            return chunk;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto ready = wait_ready(fd, POLLIN); !ready) {
                return std::unexpected("failed to read: " + ready.error());
            }
            continue;
        }
        return std::unexpected("failed to read: " + system_error_text(errno));
    }
}

Result<std::string> read_all(int fd) {
    std::string all;
    while (true) {
        auto chunk = read_some(fd, 65536);
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) return all;
        all += *chunk;
    }
}

Result<std::string> read_at_most(int fd, std::size_t limit) {
    std::string all;
    while (true) {
        // One byte past the limit tells a file that holds more from one that ends there.
        auto chunk = read_some(fd, std::min<std::size_t>(65536, limit + 1 - all.size()));
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) return all;
        all += *chunk;
        if (all.size() > limit) return std::unexpected("more than " + std::to_string(limit) + " bytes");
    }
}

Status set_blocking(int fd, Blocking mode) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return std::unexpected("failed to read descriptor flags: " + system_error_text(errno));
    int wanted = mode == Blocking::non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) {
        return std::unexpected("failed to set descriptor flags: " + system_error_text(errno));
    }
    return {};
}

}  // namespace util
