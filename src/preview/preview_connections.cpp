#include "preview/preview_connections.hpp"

#include "preview/preview_request.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cerrno>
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

namespace preview {
namespace {

using Clock = std::chrono::steady_clock;

// How long a spare thread waits for something to answer before it ends.
constexpr std::chrono::seconds idle_limit{30};
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds short_of_descriptors{50};

// What the epoll set reports besides the waiting connections, which are known by their numbers.
constexpr std::uint64_t stop_tag = 0;
constexpr std::uint64_t wake_tag = 1;
constexpr std::uint64_t listener_tag = 2;
constexpr std::uint64_t first_waiting = 3;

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

enum class Head { whole, too_large, pending, failed };

// Reads what has arrived of the request head onto `bytes`, without waiting:
// the head is whole at its empty line or at the end of the client's stream;
// `rest` tells whether more came after it.
Head read_arrived(int connection, std::string& bytes, bool& rest) {
    char buffer[request_head_limit];
    for (;;) {
        auto received = ::recv(connection, buffer, request_head_limit - bytes.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Head::pending;
        if (received < 0) return Head::failed;
        if (received == 0) return Head::whole;  // the client's whole request, as far as it sent one
        bytes.append(buffer, std::size_t(received));
        if (auto end = request_head_end(bytes)) {
            rest = *end < bytes.size();
            bytes.resize(*end);
            return Head::whole;
        }
        if (bytes.size() >= request_head_limit) {
            rest = true;
            return Head::too_large;
        }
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
      read_limit_(util::millisecond_setting("PREVIEW_READ_TIMEOUT_MS", std::chrono::seconds(10))),
      next_waiting_(first_waiting),
      nearest_deadline_(std::numeric_limits<Clock::rep>::max()) {}

PreviewConnections::~PreviewConnections() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes every waiting thread in turn, as it is never read.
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
    // The listener wakes one thread for each connection: the one that accepts it arms it again.
    std::pair<int, epoll_event> watched[] = {
        {listener_.get(), {.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = listener_tag}}},
        {wake_.get(), {.events = EPOLLIN, .data = {.u64 = wake_tag}}},
        {stop_.get(), {.events = EPOLLIN, .data = {.u64 = stop_tag}}},
    };
    for (auto& [descriptor, watch] : watched)
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, descriptor, &watch) != 0) return failed();
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace_back([this] { run(Role::first); });
    } catch (std::system_error const& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    ++alive_;
    ++idle_;
    return {};
}

void PreviewConnections::run(Role role) {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), role == Role::first ? "zandrel-preview" : "zandrel-prv-req");
    auto idle_since = Clock::now();
    for (;;) {
        if (ended_any_.exchange(false)) join_ended();
        auto now = Clock::now();
        int timeout = wait_limit(now);
        if (role == Role::spare) {
            int idle_left = milliseconds_until(idle_since + idle_limit, now);
            timeout = timeout < 0 ? idle_left : std::min(timeout, idle_left);
        }
        epoll_event event{};
        int count = ::epoll_wait(epoll_.get(), &event, 1, timeout);
        if (count < 0 && errno != EINTR) {
            // Only a broken epoll set fails; the thread ends as if idle.
            std::lock_guard lock(mutex_);
            --alive_;
            --idle_;
            ended_.push_back(std::this_thread::get_id());
            ended_any_ = true;
            return;
        }
        std::optional<Ready> ready;
        if (count == 1) {
            auto tag = event.data.u64;
            if (tag == stop_tag) return;
            if (tag == wake_tag) {
                std::uint64_t woken = 0;
                [[maybe_unused]] auto read = ::read(wake_.get(), &woken, sizeof woken);
            } else if (tag == listener_tag) {
                ready = accept_new();
            } else {
                ready = read_waiting(tag);
            }
        }
        // A client silent past its deadline gets no answer.
        drop_late();
        if (!ready) {
            if (count == 0 && role == Role::spare && Clock::now() >= idle_since + idle_limit) {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (idle_ > 1) {
                    --idle_;
                    --alive_;
                    ended_.push_back(std::this_thread::get_id());
                    ended_any_ = true;
                    return;
                }
                idle_since = Clock::now();
            }
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Another thread waits for the next event while this one answers.
            --idle_;
            if (idle_ == 0) add_thread();
        }
        answer(*ready);
        idle_since = Clock::now();
        std::lock_guard lock(mutex_);
        ++idle_;
    }
}

void PreviewConnections::add_thread() {
    // Called with the lock held.
    if (stopping_ || alive_ >= thread_limit) return;  // the threads there are serve the rest in turn
    try {
        threads_.emplace_back([this] { run(Role::spare); });
    } catch (std::system_error const&) {
        return;
    }
    ++alive_;
    ++idle_;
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

std::optional<PreviewConnections::Ready> PreviewConnections::accept_new() {
    // Non-blocking, so that no client can hold this thread.
    int accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
        // Out of descriptors or memory: wait a moment rather than spin. A
        // client that gave up before it was accepted costs nothing.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(short_of_descriptors);
        rearm_listener();
        return std::nullopt;
    }
    // Another thread takes the next connection while this one reads.
    rearm_listener();
    util::Fd connection(accepted);
    auto deadline = Clock::now() + read_limit_;
    if (open_.fetch_add(1) >= connection_limit) {
        // The connection that has waited longest for its head gives way.
        std::lock_guard lock(waiting_mutex_);
        if (!waiting_.empty()) drop(waiting_.begin());
    }
    Ready ready;
    ready.connection = std::move(connection);
    auto head = read_arrived(ready.connection.get(), ready.head, ready.rest);
    if (head == Head::failed) {
        ready.connection.reset();  // no answer
        --open_;
        return std::nullopt;
    }
    if (head == Head::pending) {
        wait_for_head(std::move(ready.connection), std::move(ready.head), deadline);
        return std::nullopt;
    }
    ready.too_large = head == Head::too_large;
    return ready;
}

void PreviewConnections::rearm_listener() {
    epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = listener_tag}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener_.get(), &watch);
}

void PreviewConnections::wait_for_head(util::Fd connection, std::string bytes, Clock::time_point deadline) {
    std::lock_guard lock(waiting_mutex_);
    bool first = waiting_.empty();
    auto id = next_waiting_++;
    auto descriptor = connection.get();
    auto entry = waiting_.emplace(id, Waiting{std::move(connection), std::move(bytes), deadline}).first;
    // One event each time, so that a connection is read by one thread at a time.
    epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = id}};
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, descriptor, &watch) != 0) {
        waiting_.erase(entry);
        --open_;
        return;
    }
    note_nearest();
    // The waiting threads had no deadline to wake them until this one.
    if (first) signal(wake_.get());
}

std::optional<PreviewConnections::Ready> PreviewConnections::read_waiting(std::uint64_t id) {
    // Taken out while it is read, so that no other thread lets it go meanwhile.
    decltype(waiting_)::node_type node;
    {
        std::lock_guard lock(waiting_mutex_);
        auto entry = waiting_.find(id);
        if (entry == waiting_.end()) return std::nullopt;  // it gave way meanwhile
        if (entry->second.deadline <= Clock::now()) {
            drop(entry);
            return std::nullopt;
        }
        node = waiting_.extract(entry);
        note_nearest();
    }
    auto& waiting = node.mapped();
    Ready ready;
    auto head = read_arrived(waiting.connection.get(), waiting.bytes, ready.rest);
    if (head == Head::failed) {
        --open_;  // the connection failed: no answer
        return std::nullopt;
    }
    if (head == Head::pending) {
        // Back in its place before it is armed, so that the thread its next bytes wake finds it.
        std::lock_guard lock(waiting_mutex_);
        auto entry = waiting_.insert(std::move(node)).position;
        epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = id}};
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, entry->second.connection.get(), &watch) != 0) drop(entry);
        note_nearest();
        return std::nullopt;
    }
    ready.connection = std::move(waiting.connection);
    ready.too_large = head == Head::too_large;
    if (!ready.too_large) ready.head = std::move(waiting.bytes);
    return ready;
}

int PreviewConnections::wait_limit(Clock::time_point now) {
    auto nearest = nearest_deadline_.load();
    if (nearest == std::numeric_limits<Clock::rep>::max()) return -1;
    return milliseconds_until(Clock::time_point(Clock::duration(nearest)), now);
}

void PreviewConnections::drop_late() {
    auto now = Clock::now();
    if (now.time_since_epoch().count() < nearest_deadline_.load()) return;
    std::lock_guard lock(waiting_mutex_);
    while (!waiting_.empty() && waiting_.begin()->second.deadline <= now) drop(waiting_.begin());
    note_nearest();
}

void PreviewConnections::note_nearest() {
    // Called with the waiting lock held. In order of arrival, so the first has the nearest deadline.
    nearest_deadline_ = waiting_.empty() ? std::numeric_limits<Clock::rep>::max()
                                         : waiting_.begin()->second.deadline.time_since_epoch().count();
}

void PreviewConnections::drop(std::map<std::uint64_t, Waiting>::iterator entry) {
    // Called with the waiting lock held. Closing alone may leave it watched
    // while a child being spawned still holds a copy.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry->second.connection.get(), nullptr);
    waiting_.erase(entry);
    note_nearest();
    --open_;
}

void PreviewConnections::answer(Ready& ready) {
    auto response = ready.too_large ? head_too_large_response() : demo_response(*routes_, ready.head, served_host_);
    write_response(ready.connection.get(), response, Clock::now() + read_limit_, stop_.get());
    close_gently(ready.connection.get(), ready.rest, stop_.get());
    ready.connection.reset();
    --open_;
}

}  // namespace preview
