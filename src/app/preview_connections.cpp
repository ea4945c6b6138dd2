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

// How long a request thread with nothing to do waits for the next connection.
constexpr std::chrono::seconds idle_limit{30};

// The request head as far as the client sent it before its empty line, the
// limit or the end of its stream; nothing when it went silent past the
// deadline or the connection failed. `rest` gets whatever came after the head.
std::optional<std::string> read_head(int connection, Clock::time_point deadline, bool& too_large, bool& rest) {
    std::string bytes;
    char buffer[request_head_limit];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
        int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        auto received = ::recv(connection, buffer, request_head_limit - bytes.size(), 0);
        if (received < 0 && errno == EINTR) continue;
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
    }
}

// The head and the body in one system call where the socket takes them.
// Failures are given up on: the client may have gone.
void write_response(int connection, DemoResponse const& response) {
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
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) return;
        auto received = ::recv(connection, sink, sizeof sink, 0);
        if (received <= 0) return;
        drained += std::size_t(received);
    }
}

}  // namespace

PreviewConnections::PreviewConnections(std::shared_ptr<DemoRoutes> routes, std::string served_host)
    : routes_(std::move(routes)),
      served_host_(std::move(served_host)),
      read_limit_(util::millisecond_setting("PREVIEW_READ_TIMEOUT_MS", std::chrono::seconds(10))) {}

void PreviewConnections::wait_for_room() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return open_ < connection_limit; });
}

void PreviewConnections::serve(util::Fd connection) {
    std::unique_lock lock(mutex_);
    ++open_;
    waiting_.push_back(std::move(connection));
    // Each idle thread takes one waiting connection; any beyond them needs a thread of its own.
    if (waiting_.size() <= idle_) {
        queued_.notify_one();
        return;
    }
    if (threads_ >= connection_limit) return;  // a busy thread takes it when it is done
    try {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
        ++threads_;
    } catch (std::system_error const&) {
        if (threads_ > 0) return;  // a running thread will still take it
        waiting_.clear();
        open_ = 0;
    }
}

void PreviewConnections::work() {
    pthread_setname_np(pthread_self(), "zandrel-prv-req");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool got = queued_.wait_for(lock, idle_limit, [&] { return !waiting_.empty(); });
        --idle_;
        if (!got) {
            --threads_;
            return;
        }
        auto connection = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        answer(std::move(connection));
        lock.lock();
        --open_;
        room_.notify_one();
    }
}

void PreviewConnections::answer(util::Fd connection) {
    // A client that stops taking the answer cannot hold the thread either.
    timeval send_limit{.tv_sec = read_limit_.count() / 1000, .tv_usec = (read_limit_.count() % 1000) * 1000};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

    bool too_large = false;
    bool rest = false;
    auto head = read_head(connection.get(), Clock::now() + read_limit_, too_large, rest);
    if (!head) return;  // silent past the deadline, or the connection failed: no answer
    auto response = too_large ? head_too_large_response() : demo_response(*routes_, *head, served_host_);
    write_response(connection.get(), response);
    close_gently(connection.get(), rest || too_large);
}

}  // namespace app
