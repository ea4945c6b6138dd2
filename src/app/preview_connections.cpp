#include "app/preview_connections.hpp"

#include "app/preview_request.hpp"
#include "util/settings.hpp"

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// How long a spare thread waits for a connection before it ends.
constexpr std::chrono::seconds idle_limit{30};

// Waits until the connection is ready for `events` or the deadline passes.
bool wait_until(int connection, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{.fd = connection, .events = events, .revents = 0};
        int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        return polled > 0;
    }
}

// The request head as far as the client sent it before its empty line, the
// limit or the end of its stream; nothing when it went silent past the
// deadline or the connection failed. `rest` tells whether more came after the head.
std::optional<std::string> read_head(int connection, Clock::time_point deadline, bool& too_large, bool& rest) {
    std::string bytes;
    char buffer[request_head_limit];
    for (;;) {
        auto received = ::recv(connection, buffer, request_head_limit - bytes.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_until(connection, POLLIN, deadline)) return std::nullopt;
            continue;
        }
        if (received < 0) return std::nullopt;
        if (received == 0) return bytes;
        bytes.append(buffer, std::size_t(received));
        if (auto end = request_head_end(bytes)) {
            rest = *end < bytes.size();
            bytes.resize(*end);
            return bytes;
        }
        if (bytes.size() >= request_head_limit) {
            too_large = true;
            return bytes;
        }
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

// The head and the body in one system call where the socket takes them.
// Failures are given up on: the client may have gone.
void write_response(int connection, DemoResponse const& response, Clock::time_point deadline) {
    auto head = response_head(response);
    iovec pieces[2] = {{head.data(), head.size()},
                       {const_cast<char*>(response.body.data()), response.head_only ? 0 : response.body.size()}};
    iovec* next = pieces;
    int count = 2;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = std::size_t(count);
        auto sent = ::sendmsg(connection, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that stops taking the answer cannot hold the thread either.
            if (!wait_until(connection, POLLOUT, deadline)) return;
            continue;
        }
        if (sent <= 0) return;
        auto done = std::size_t(sent);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

// Closing with unread bytes in the socket resets the connection, and the
// client may lose the answer; so such a client's bytes are read away for a
// moment after the answer, and then the connection closes.
void close_gently(int connection, bool unread) {
    int pending = 0;
    if (!unread && (::ioctl(connection, FIONREAD, &pending) != 0 || pending == 0)) return;
    ::shutdown(connection, SHUT_WR);
    char sink[4096];
    auto deadline = Clock::now() + std::chrono::milliseconds(500);
    for (std::size_t drained = 0; drained < 65536;) {
        auto received = ::recv(connection, sink, sizeof sink, 0);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_until(connection, POLLIN, deadline)) return;
            continue;
        }
        if (received <= 0) return;
        drained += std::size_t(received);
    }
}

}  // namespace

PreviewConnections::PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host)
    : listener_(std::move(listener)),
      routes_(std::move(routes)),
      served_host_(std::move(served_host)),
      read_limit_(util::millisecond_setting("PREVIEW_READ_TIMEOUT_MS", std::chrono::seconds(10))) {}

Status PreviewConnections::start() {
    // A thread waiting for a connection gives up after the idle limit, so that spare ones can end.
    timeval idle{.tv_sec = idle_limit.count(), .tv_usec = 0};
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    std::lock_guard lock(mutex_);
    try {
        std::thread([self = shared_from_this()] { self->work(Role::first); }).detach();
    } catch (std::system_error const& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    ++threads_;
    ++waiting_;
    return {};
}

void PreviewConnections::add_thread() {
    // Called with the lock held.
    if (threads_ >= connection_limit) return;
    try {
        std::thread([self = shared_from_this()] { self->work(Role::spare); }).detach();
    } catch (std::system_error const&) {
        return;  // the threads there are serve the rest in turn
    }
    ++threads_;
    ++waiting_;
}

void PreviewConnections::work(Role role) {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), role == Role::first ? "zandrel-preview" : "zandrel-prv-req");
    for (;;) {
        // Non-blocking, so that every wait on the client has the request's deadline.
        int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                std::lock_guard lock(mutex_);
                if (role == Role::spare && waiting_ > 1) {
                    --waiting_;
                    --threads_;
                    return;
                }
                continue;
            }
            // Out of descriptors or memory: wait a moment rather than spin. A
            // client that gave up before it was accepted costs nothing.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            --waiting_;
            if (waiting_ == 0) add_thread();
        }
        answer(util::Fd(connection));
        std::lock_guard lock(mutex_);
        ++waiting_;
    }
}

void PreviewConnections::answer(util::Fd connection) {
    bool too_large = false;
    bool rest = false;
    auto head = read_head(connection.get(), Clock::now() + read_limit_, too_large, rest);
    if (!head) return;  // silent past the deadline, or the connection failed: no answer
    auto response = too_large ? head_too_large_response() : demo_response(*routes_, *head, served_host_);
    write_response(connection.get(), response, Clock::now() + read_limit_);
    close_gently(connection.get(), rest || too_large);
}

}  // namespace app
