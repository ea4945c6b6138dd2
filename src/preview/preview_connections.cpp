#include "preview/preview_connections.hpp"

#include "preview/preview_request.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <system_error>

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

// Closing with unread bytes in the socket resets the connection, and the
// client may lose the answer; so such a client's bytes are read away for a
// moment after the answer (up to this much), and then the connection closes.
constexpr std::chrono::milliseconds linger_limit{500};
constexpr std::size_t linger_bytes = 65536;

// Reads away what the client has sent, without waiting: true once there is
// nothing more to wait for (its stream ended, or enough was read away).
bool read_away(int connection, std::size_t& drained) {
    char sink[4096];
    while (drained < linger_bytes) {
        auto received = ::recv(connection, sink, sizeof sink, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (received <= 0) return true;
        drained += std::size_t(received);
    }
    return true;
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
    // Sending a file raises SIGPIPE when its client has gone; blocked, it stays
    // pending on this thread, and the send fails as any other.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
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
        std::optional<Client> ready;
        if (count == 1) {
            auto tag = event.data.u64;
            if (tag == stop_tag) return;
            if (tag == wake_tag) {
                std::uint64_t woken = 0;
                [[maybe_unused]] auto read = ::read(wake_.get(), &woken, sizeof woken);
            } else if (tag == listener_tag) {
                ready = accept_new();
            } else {
                ready = take_waiting(tag);
            }
        }
        // A client silent past its deadline gets no answer, and one that takes
        // none of its answer so long gets no more of it.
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
        answer(std::move(*ready));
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

std::optional<PreviewConnections::Client> PreviewConnections::accept_new() {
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
    Client client;
    client.connection.reset(accepted);
    client.deadline = Clock::now() + read_limit_;
    if (open_.fetch_add(1) >= connection_limit) {
        // The connection that has waited longest gives way.
        std::lock_guard lock(waiting_mutex_);
        if (!waiting_.empty()) drop(waiting_.begin());
    }
    return with_head(std::move(client));
}

std::optional<PreviewConnections::Client> PreviewConnections::with_head(Client client) {
    auto head = read_arrived(client.connection.get(), client.head, client.rest);
    if (head == Head::failed) {
        let_go(client);  // the connection failed: no answer
        return std::nullopt;
    }
    if (head == Head::pending) {
        hold(std::move(client));
        return std::nullopt;
    }
    client.too_large = head == Head::too_large;
    return client;
}

void PreviewConnections::rearm_listener() {
    epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = listener_tag}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener_.get(), &watch);
}

void PreviewConnections::hold(Client client) {
    std::lock_guard lock(waiting_mutex_);
    // One that has been in the set is still watched there, disarmed, under its number.
    bool watched = client.id != 0;
    if (!watched) client.id = next_waiting_++;
    auto id = client.id;
    auto descriptor = client.connection.get();
    auto events = std::uint32_t(client.stage == Stage::answer ? EPOLLOUT : EPOLLIN);
    bool sooner = client.deadline.time_since_epoch().count() < nearest_deadline_.load();
    deadlines_.emplace(client.deadline, id);
    // In its place before it is armed, so that the thread its event wakes finds it.
    auto entry = waiting_.emplace(id, std::move(client)).first;
    // One event each time, so that a connection is taken on by one thread at a time.
    epoll_event watch{.events = events | EPOLLONESHOT, .data = {.u64 = id}};
    if (::epoll_ctl(epoll_.get(), watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &watch) != 0) {
        drop(entry);
        return;
    }
    note_nearest();
    // The waiting threads would wake too late for this deadline.
    if (sooner) signal(wake_.get());
}

std::optional<PreviewConnections::Client> PreviewConnections::take_waiting(std::uint64_t id) {
    // Taken out while it is taken on, so that no other thread lets it go meanwhile.
    Client client;
    {
        std::lock_guard lock(waiting_mutex_);
        auto entry = waiting_.find(id);
        if (entry == waiting_.end()) return std::nullopt;  // it gave way meanwhile
        if (entry->second.deadline <= Clock::now()) {
            drop(entry);
            return std::nullopt;
        }
        deadlines_.erase({entry->second.deadline, id});
        client = std::move(entry->second);
        waiting_.erase(entry);
        note_nearest();
    }
    if (client.stage == Stage::answer) return client;  // there is room for more of it
    if (client.stage == Stage::linger) {
        linger(std::move(client));
        return std::nullopt;
    }
    return with_head(std::move(client));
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
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) drop(waiting_.find(deadlines_.begin()->second));
    note_nearest();
}

void PreviewConnections::note_nearest() {
    // Called with the waiting lock held.
    nearest_deadline_ = deadlines_.empty() ? std::numeric_limits<Clock::rep>::max()
                                           : deadlines_.begin()->first.time_since_epoch().count();
}

void PreviewConnections::drop(std::map<std::uint64_t, Client>::iterator entry) {
    // Called with the waiting lock held. Closing alone may leave it watched
    // while a child being spawned still holds a copy.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry->second.connection.get(), nullptr);
    deadlines_.erase({entry->second.deadline, entry->first});
    waiting_.erase(entry);
    note_nearest();
    --open_;
}

void PreviewConnections::answer(Client client) {
    if (client.stage == Stage::head) {
        auto response =
            client.too_large ? head_too_large_response() : demo_response(*routes_, client.head, served_host_);
        client.head = {};
        client.answer.emplace(std::move(response));
        client.stage = Stage::answer;
        client.deadline = Clock::now() + read_limit_;
    }
    switch (client.answer->send_more(client.connection.get())) {
        case OutgoingAnswer::Progress::sent:
            finish(std::move(client));
            return;
        case OutgoingAnswer::Progress::blocked:
            // The rest waits in the set for room, not on this thread.
            hold(std::move(client));
            return;
        case OutgoingAnswer::Progress::failed:
            let_go(client);  // the client may have gone
            return;
    }
}

void PreviewConnections::finish(Client client) {
    int pending = 0;
    if (!client.rest && (::ioctl(client.connection.get(), FIONREAD, &pending) != 0 || pending == 0)) {
        let_go(client);
        return;
    }
    ::shutdown(client.connection.get(), SHUT_WR);
    client.answer.reset();  // its file is closed
    client.stage = Stage::linger;
    client.deadline = Clock::now() + linger_limit;
    linger(std::move(client));
}

void PreviewConnections::linger(Client client) {
    if (read_away(client.connection.get(), client.drained)) {
        let_go(client);
        return;
    }
    hold(std::move(client));
}

void PreviewConnections::let_go(Client& client) {
    client.connection.reset();
    --open_;
}

}  // namespace preview
