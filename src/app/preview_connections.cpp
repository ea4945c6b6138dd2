#include "app/preview_connections.hpp"

#include "app/preview_request.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// How long a spare answering thread waits for an answer to write before it ends.
constexpr std::chrono::seconds idle_limit{30};
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds short_of_descriptors{50};

// Waits until the connection is ready for `events` or the deadline passes;
// false also once the server stops (`stop` readable).
bool wait_until(int connection, short events, Clock::time_point deadline, int stop) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready[2] = {{.fd = connection, .events = events, .revents = 0},
                           {.fd = stop, .events = POLLIN, .revents = 0}};
        int polled = ::poll(ready, 2, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        return polled > 0 && ready[1].revents == 0;
    }
}

// The head and the body in one system call where the socket takes them.
// Failures are given up on: the client may have gone.
void write_response(int connection, DemoResponse const& response, Clock::time_point deadline, int stop) {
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
            if (!wait_until(connection, POLLOUT, deadline, stop)) return;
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
void close_gently(int connection, bool unread, int stop) {
    int pending = 0;
    if (!unread && (::ioctl(connection, FIONREAD, &pending) != 0 || pending == 0)) return;
    ::shutdown(connection, SHUT_WR);
    char sink[4096];
    auto deadline = Clock::now() + std::chrono::milliseconds(500);
    for (std::size_t drained = 0; drained < 65536;) {
        auto received = ::recv(connection, sink, sizeof sink, 0);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_until(connection, POLLIN, deadline, stop)) return;
            continue;
        }
        if (received <= 0) return;
        drained += std::size_t(received);
    }
}

// Milliseconds from now until `then`, rounded up, so that a wait ends at or after it.
int milliseconds_until(Clock::time_point then, Clock::time_point now) {
    if (then <= now) return 0;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return left > 3'600'000 ? 3'600'000 : int(left);
}

void signal(int event) {
    std::uint64_t one = 1;
    // A full counter already wakes its reader.
    [[maybe_unused]] auto written = ::write(event, &one, sizeof one);
}

}  // namespace

PreviewConnections::PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host)
    : listener_(std::move(listener)),
      routes_(std::move(routes)),
      served_host_(std::move(served_host)),
      read_limit_(util::millisecond_setting("PREVIEW_READ_TIMEOUT_MS", std::chrono::seconds(10))) {}

PreviewConnections::~PreviewConnections() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    lead_free_.notify_all();
    if (stop_) signal(stop_.get());
    // Threads are added only while the server is not stopping.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

Status PreviewConnections::start() {
    auto failed = [] { return std::unexpected(util::system_error_text(errno)); };
    if (auto non_blocking = util::set_blocking(listener_.get(), util::Blocking::non_blocking); !non_blocking)
        return std::unexpected(non_blocking.error());
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_ || !wake_ || !stop_) return failed();
    for (auto* tag : {&listener_, &wake_, &stop_}) {
        epoll_event watch{.events = EPOLLIN, .data = {.ptr = tag}};
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, tag->get(), &watch) != 0) return failed();
    }
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace_back([this] { run(Role::first); });
    } catch (std::system_error const& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    ++alive_;
    return {};
}

void PreviewConnections::run(Role role) {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), role == Role::first ? "zandrel-preview" : "zandrel-prv-req");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool woken = lead_free_.wait_for(lock, idle_limit, [this] { return stopping_ || !leading_; });
        --idle_;
        if (stopping_) return;
        if (!woken) {
            if (alive_ == 1) continue;
            --alive_;
            ended_.push_back(std::this_thread::get_id());
            ended_any_ = true;
            return;
        }
        leading_ = true;
        lock.unlock();
        auto ready = read_heads();
        lock.lock();
        leading_ = false;
        if (!ready) return;  // stopping
        // Another thread reads the heads while this one answers.
        if (idle_ > 0) {
            lock.unlock();
            lead_free_.notify_one();
        } else {
            add_thread();
            lock.unlock();
        }
        answer(*ready);
        ready->connection.reset();
        closed();
        lock.lock();
    }
}

void PreviewConnections::add_thread() {
    // Called with the lock held.
    if (stopping_ || alive_ >= thread_limit) return;  // a thread that has answered reads on then
    try {
        threads_.emplace_back([this] { run(Role::spare); });
    } catch (std::system_error const&) {
        return;
    }
    ++alive_;
}

std::optional<PreviewConnections::Ready> PreviewConnections::read_heads() {
    for (;;) {
        if (ended_any_.exchange(false)) join_ended();
        auto now = Clock::now();
        if (!listening_ && (resume_at_ ? now >= *resume_at_ : open_ < connection_limit)) watch_listener(true);
        int timeout = -1;
        if (!waiting_.empty()) timeout = milliseconds_until(waiting_.front().deadline, now);
        if (resume_at_)
            timeout =
                std::min(timeout < 0 ? std::numeric_limits<int>::max() : timeout, milliseconds_until(*resume_at_, now));
        // One event at a time: the one that completes a head is answered by this thread at once.
        epoll_event event{};
        int count = ::epoll_wait(epoll_.get(), &event, 1, timeout);
        if (count < 0 && errno != EINTR) return std::nullopt;  // only a broken epoll set fails
        now = Clock::now();
        std::optional<Ready> ready;
        if (count == 1) {
            auto* tag = event.data.ptr;
            if (tag == &stop_) return std::nullopt;
            if (tag == &wake_) {
                std::uint64_t woken = 0;
                [[maybe_unused]] auto read = ::read(wake_.get(), &woken, sizeof woken);
            } else if (tag == &listener_) {
                ready = accept_new(now);
            } else if (auto& entry = *static_cast<Waiting*>(tag); entry.deadline <= now) {
                drop(entry);
            } else {
                ready = read_from(entry);
            }
        }
        // A client silent past its deadline gets no answer.
        while (!waiting_.empty() && waiting_.front().deadline <= now) drop(waiting_.front());
        if (ready) return ready;
    }
}

std::optional<PreviewConnections::Ready> PreviewConnections::accept_new(Clock::time_point now) {
    for (;;) {
        if (open_ >= connection_limit && waiting_.empty()) {
            // Every connection held is being answered; the next ones wait until one closes.
            watch_listener(false);
            return std::nullopt;
        }
        // Non-blocking, so that no client can hold this thread.
        int accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Wait a moment rather than spin.
                resume_at_ = now + short_of_descriptors;
                watch_listener(false);
            }
            // Otherwise nothing is pending, or a client gave up before it was accepted.
            return std::nullopt;
        }
        if (open_ >= connection_limit) drop(waiting_.front());
        ++open_;
        auto& entry = waiting_.emplace_back();
        entry.connection.reset(accepted);
        entry.deadline = now + read_limit_;
        entry.place = std::prev(waiting_.end());
        // The request has often arrived with the connection; those still pending
        // keep the listener ready for the next round.
        if (auto ready = read_from(entry)) return ready;
    }
}

std::optional<PreviewConnections::Ready> PreviewConnections::read_from(Waiting& entry) {
    char buffer[request_head_limit];
    for (;;) {
        auto received = ::recv(entry.connection.get(), buffer, request_head_limit - entry.bytes.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // One event each time, so that a connection taken out is never seen here again.
            epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.ptr = &entry}};
            auto operation = entry.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            if (::epoll_ctl(epoll_.get(), operation, entry.connection.get(), &watch) != 0) {
                drop(entry);
                return std::nullopt;
            }
            entry.watched = true;
            return std::nullopt;
        }
        if (received < 0) {
            drop(entry);  // the connection failed: no answer
            return std::nullopt;
        }
        if (received == 0) break;  // the client's whole request, as far as it sent one
        entry.bytes.append(buffer, std::size_t(received));
        if (auto end = request_head_end(entry.bytes)) {
            bool rest = *end < entry.bytes.size();
            entry.bytes.resize(*end);
            Ready ready{.connection = std::move(entry.connection), .head = std::move(entry.bytes), .rest = rest};
            waiting_.erase(entry.place);
            return ready;
        }
        if (entry.bytes.size() >= request_head_limit) {
            Ready ready{.connection = std::move(entry.connection), .head = {}, .too_large = true, .rest = true};
            waiting_.erase(entry.place);
            return ready;
        }
    }
    Ready ready{.connection = std::move(entry.connection), .head = std::move(entry.bytes)};
    waiting_.erase(entry.place);
    return ready;
}

void PreviewConnections::drop(Waiting& entry) {
    // Closing alone may leave it watched while a child being spawned still holds a copy.
    if (entry.watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry.connection.get(), nullptr);
    waiting_.erase(entry.place);
    --open_;
}

void PreviewConnections::watch_listener(bool on) {
    epoll_event watch{.events = on ? std::uint32_t(EPOLLIN) : 0u, .data = {.ptr = &listener_}};
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener_.get(), &watch) != 0) return;
    listening_ = on;
    if (on) resume_at_.reset();
}

void PreviewConnections::join_ended() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        auto alive = std::partition(threads_.begin(), threads_.end(), [this](std::thread const& thread) {
            return std::find(ended_.begin(), ended_.end(), thread.get_id()) == ended_.end();
        });
        std::move(alive, threads_.end(), std::back_inserter(ended));
        threads_.erase(alive, threads_.end());
        ended_.clear();
    }
    for (auto& thread : ended) thread.join();
}

void PreviewConnections::answer(Ready& ready) {
    auto response = ready.too_large ? head_too_large_response() : demo_response(*routes_, ready.head, served_host_);
    write_response(ready.connection.get(), response, Clock::now() + read_limit_, stop_.get());
    close_gently(ready.connection.get(), ready.rest, stop_.get());
}

void PreviewConnections::closed() {
    // Accepting may have paused with every connection held being answered.
    if (open_.fetch_sub(1) >= connection_limit) signal(wake_.get());
}

}  // namespace app
