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
// How long an answering thread waits for the head of a connection it has just
// accepted (a browser sends it right after connecting) before the shared set takes it.
constexpr std::chrono::milliseconds head_wait_limit{20};
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds short_of_descriptors{50};

// What the epoll sets report besides the connections waiting in the shared
// one, which are known by their numbers.
constexpr std::uint64_t stop_tag = 0;
constexpr std::uint64_t wake_tag = 1;
constexpr std::uint64_t listener_tag = 2;
constexpr std::uint64_t doorbell_tag = 3;
constexpr std::uint64_t fresh_head_tag = 4;
constexpr std::uint64_t first_waiting = 5;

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
    // Wakes every thread, as it is never read.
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
    doorbell_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_ || !wake_ || !stop_ || !doorbell_) return failed();
    std::pair<int, epoll_event> watched[] = {
        {wake_.get(), {.events = EPOLLIN, .data = {.u64 = wake_tag}}},
        {stop_.get(), {.events = EPOLLIN, .data = {.u64 = stop_tag}}},
    };
    for (auto& [descriptor, watch] : watched)
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, descriptor, &watch) != 0) return failed();
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace_back([this] { wait_for_clients(); });
    } catch (std::system_error const& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    try {
        threads_.emplace_back([this] { answer_clients(Role::first); });
    } catch (std::system_error const& failure) {
        // The waiting thread ends at once, as on any stop.
        stopping_ = true;
        signal(stop_.get());
        return std::unexpected(std::string(failure.what()));
    }
    ++answering_threads_;
    ++idle_;
    return {};
}

namespace {

// Sending a file raises SIGPIPE when its client has gone; blocked, it stays
// pending on the thread, and the send fails as any other.
void block_broken_pipes() {
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

// Takes one from `count` unless that would leave it below one: whether it did.
bool take_one_of_several(std::atomic<std::size_t>& count) {
    auto now = count.load();
    while (now > 1 && !count.compare_exchange_weak(now, now - 1)) {
    }
    return now > 1;
}

}  // namespace

void PreviewConnections::wait_for_clients() {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), "zandrel-preview");
    block_broken_pipes();
    constexpr int batch = 64;
    epoll_event events[batch];
    for (;;) {
        if (ended_any_.exchange(false)) join_ended();
        int count = ::epoll_wait(epoll_.get(), events, batch, wait_limit(Clock::now()));
        // Only a broken epoll set fails; connections then wait in it no more.
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            auto tag = events[i].data.u64;
            if (tag == stop_tag) return;
            if (tag == wake_tag) {
                std::uint64_t woken = 0;
                [[maybe_unused]] auto read = ::read(wake_.get(), &woken, sizeof woken);
            } else if (auto client = take_waiting(tag)) {
                // Answering, and sending more, may read files from the disk, which an answering thread does.
                to_answer(std::move(*client));
            }
        }
        // A client silent past its deadline gets no answer, and one that takes
        // none of its answer so long gets no more of it.
        drop_late();
    }
}

void PreviewConnections::answer_clients(Role role) {
    pthread_setname_np(pthread_self(), "zandrel-prv-req");
    block_broken_pipes();
    // Sets of its own, so that answering threads never wait on each other to be
    // woken. Idle, it waits on the first for a new connection or a ring of the
    // doorbell, each of which wakes one idle thread. Having just accepted a
    // connection, it waits on the second for that connection's head alone.
    util::Fd accepting(::epoll_create1(EPOLL_CLOEXEC));
    util::Fd heading(::epoll_create1(EPOLL_CLOEXEC));
    bool watching = accepting && heading;
    struct Watch {
        int set;
        int descriptor;
        epoll_event event;
    };
    Watch const watches[] = {
        {accepting.get(), listener_.get(), {.events = EPOLLIN | EPOLLEXCLUSIVE, .data = {.u64 = listener_tag}}},
        {accepting.get(), doorbell_.get(), {.events = EPOLLIN | EPOLLEXCLUSIVE, .data = {.u64 = doorbell_tag}}},
        {accepting.get(), stop_.get(), {.events = EPOLLIN, .data = {.u64 = stop_tag}}},
        {heading.get(), stop_.get(), {.events = EPOLLIN, .data = {.u64 = stop_tag}}},
    };
    for (auto watch : watches)
        watching = watching && ::epoll_ctl(watch.set, EPOLL_CTL_ADD, watch.descriptor, &watch.event) == 0;
    // Counted out once no longer idle; the next thread to look joins it.
    auto end_here = [this] {
        std::lock_guard lock(mutex_);
        --answering_threads_;
        ended_.push_back(std::this_thread::get_id());
        ended_any_ = true;
    };
    if (!watching) {
        --idle_;
        end_here();
        return;
    }
    // The connection whose head this thread waits for, and until when. Meanwhile
    // it is not counted idle, and accepts no other.
    std::optional<Client> fresh;
    Clock::time_point fresh_until;
    auto idle_since = Clock::now();
    for (;;) {
        if (ended_any_.exchange(false)) join_ended();
        auto now = Clock::now();
        int timeout = fresh                 ? milliseconds_until(fresh_until, now)
                      : role == Role::spare ? milliseconds_until(idle_since + idle_limit, now)
                                            : -1;
        epoll_event event{};
        int count = ::epoll_wait(fresh ? heading.get() : accepting.get(), &event, 1, timeout);
        if (count < 0 && errno != EINTR) {
            // Only a broken set fails.
            if (fresh) {
                ::epoll_ctl(heading.get(), EPOLL_CTL_DEL, fresh->connection.get(), nullptr);
                hold(std::move(*fresh));
            } else {
                --idle_;
            }
            end_here();
            return;
        }
        auto tag = count == 1 ? event.data.u64 : wake_tag;
        if (tag == stop_tag) return;
        if (fresh) {
            if (count < 0) continue;
            auto step = count == 0 ? Fresh::slow : read_fresh(heading.get(), *fresh);
            if (step == Fresh::waiting) continue;
            auto client = std::move(*fresh);
            fresh.reset();
            if (step == Fresh::slow) {
                ::epoll_ctl(heading.get(), EPOLL_CTL_DEL, client.connection.get(), nullptr);
                hold(std::move(client));
            } else if (step == Fresh::failed) {
                let_go(client);  // the connection failed: no answer
            } else {
                answer(std::move(client));
                idle_since = Clock::now();
            }
            ++idle_;
            continue;
        }
        std::optional<Client> client;
        if (tag == listener_tag) {
            auto accepted = accept_one();
            if (!accepted) continue;
            // Its head has hardly ever come yet when it is accepted. This thread
            // waits for it, unless it is the last idle one, which stays ready to
            // accept; then the head waits in the shared set.
            epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = fresh_head_tag}};
            if (take_one_of_several(idle_)) {
                if (::epoll_ctl(heading.get(), EPOLL_CTL_ADD, accepted->connection.get(), &watch) == 0) {
                    fresh = std::move(accepted);
                    fresh_until = Clock::now() + head_wait_limit;
                    continue;
                }
                ++idle_;
            }
            hold(std::move(*accepted));
            continue;
        }
        if (tag == doorbell_tag) client = take_ready();
        if (!client) {
            // A spare thread ends once idle a while, unless it is the last idle one.
            if (count == 0 && role == Role::spare && Clock::now() >= idle_since + idle_limit) {
                if (stopping_) return;
                if (take_one_of_several(idle_)) {
                    end_here();
                    return;
                }
                idle_since = Clock::now();
            }
            continue;
        }
        if (stopping_) return;
        // Another thread waits for the next connection while this one answers.
        if (idle_.fetch_sub(1) == 1) {
            std::lock_guard lock(mutex_);
            add_thread();
        }
        answer(std::move(*client));
        idle_since = Clock::now();
        ++idle_;
    }
}

PreviewConnections::Fresh PreviewConnections::read_fresh(int heading, Client& client) {
    auto head = read_arrived(client.connection.get(), client.head, client.rest);
    if (head == Head::failed) return Fresh::failed;
    if (head == Head::pending) {
        epoll_event again{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = fresh_head_tag}};
        return ::epoll_ctl(heading, EPOLL_CTL_MOD, client.connection.get(), &again) == 0 ? Fresh::waiting : Fresh::slow;
    }
    client.too_large = head == Head::too_large;
    return Fresh::whole;
}

void PreviewConnections::add_thread() {
    // Called with the lock held.
    if (stopping_ || answering_threads_ + 1 >= thread_limit) return;  // the threads there are answer the rest in turn
    try {
        threads_.emplace_back([this] { answer_clients(Role::spare); });
    } catch (std::system_error const&) {
        return;
    }
    ++answering_threads_;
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

std::optional<PreviewConnections::Client> PreviewConnections::accept_one() {
    // Non-blocking, so that no client can hold this thread; another thread may have taken it first.
    int accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
        // Out of descriptors or memory: wait a moment rather than spin. A
        // client that gave up before it was accepted costs nothing.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(short_of_descriptors);
        return std::nullopt;
    }
    Client client;
    client.connection.reset(accepted);
    client.deadline = Clock::now() + read_limit_;
    if (open_.fetch_add(1) >= connection_limit) {
        // The connection that has waited longest gives way.
        std::lock_guard lock(waiting_mutex_);
        if (!waiting_.empty()) drop(waiting_.begin());
    }
    return client;
}

void PreviewConnections::to_answer(Client client) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        let_go(client);
        return;
    }
    ready_.push_back(std::move(client));
    // Rung with the lock held, so that it sounds exactly while a connection waits here.
    signal(doorbell_.get());
    // A thread more while there is more to answer than threads free to answer it.
    if (ready_.size() > idle_) add_thread();
}

std::optional<PreviewConnections::Client> PreviewConnections::take_ready() {
    std::lock_guard lock(mutex_);
    std::optional<Client> client;
    if (!ready_.empty()) {
        client = std::move(ready_.front());
        ready_.pop_front();
    }
    if (ready_.empty()) {
        std::uint64_t rung = 0;
        [[maybe_unused]] auto read = ::read(doorbell_.get(), &rung, sizeof rung);
    }
    return client;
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
    // The waiting thread would wake too late for this deadline. It wakes at the
    // nearest deadline there has been, and looks again then.
    if (sooner) {
        nearest_deadline_ = entry->second.deadline.time_since_epoch().count();
        signal(wake_.get());
    }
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
    }
    // There is room for more of its answer.
    if (client.stage == Stage::answer) return client;
    if (client.stage == Stage::linger) {
        linger(std::move(client));
        return std::nullopt;
    }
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
    nearest_deadline_ = deadlines_.empty() ? std::numeric_limits<Clock::rep>::max()
                                           : deadlines_.begin()->first.time_since_epoch().count();
}

void PreviewConnections::drop(std::map<std::uint64_t, Client>::iterator entry) {
    // Called with the waiting lock held. Closing alone may leave it watched
    // while a child being spawned still holds a copy.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry->second.connection.get(), nullptr);
    deadlines_.erase({entry->second.deadline, entry->first});
    waiting_.erase(entry);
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
