#include "preview/preview_connections.hpp"

#include "preview/preview_request.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace preview {
namespace {

using Clock = PreviewClock;

// How long a spare thread waits for something to answer before it ends.
constexpr std::chrono::seconds idle_limit{30};
// How long an answering thread waits for the head of a connection it has just
// accepted (a browser sends it right after connecting) before it waits among the others.
constexpr std::chrono::milliseconds head_wait_limit{20};
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds short_of_descriptors{50};

// What the answering threads' sets report.
constexpr std::uint64_t stop_tag = 0;
constexpr std::uint64_t listener_tag = 1;
constexpr std::uint64_t doorbell_tag = 2;
constexpr std::uint64_t fresh_head_tag = 3;
// Nothing came: a wait that ran out, or was interrupted.
constexpr std::uint64_t nothing_tag = 4;

}  // namespace

PreviewConnections::PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host,
                                       PreviewLimits limits)
    : listener_(std::move(listener)),
      routes_(std::move(routes)),
      served_host_(std::move(served_host)),
      limits_(limits),
      read_limit_(util::millisecond_setting("PREVIEW_READ_TIMEOUT_MS", std::chrono::seconds(10))) {}

PreviewConnections::~PreviewConnections() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes every thread, as it is never read.
    if (stop_) ring(stop_.get());
    // Threads are added only while the server is not stopping.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

Status PreviewConnections::start() {
    if (auto non_blocking = util::set_blocking(listener_.get(), util::Blocking::non_blocking); !non_blocking)
        return std::unexpected(non_blocking.error());
    stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    doorbell_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_ || !doorbell_) return std::unexpected(util::system_error_text(errno));
    if (auto waiting = waiting_.start(stop_.get()); !waiting) return std::unexpected(waiting.error());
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
        ring(stop_.get());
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
    // Answering, and sending more, may read files from the disk, which an answering thread does.
    auto answer_later = [this](Client client) { to_answer(std::move(client)); };
    for (;;) {
        if (ended_any_.exchange(false)) join_ended();
        if (!waiting_.wait(answer_later)) return;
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
                waiting_.hold(std::move(*fresh));
            } else {
                --idle_;
            }
            end_here();
            return;
        }
        auto tag = count == 1 ? event.data.u64 : nothing_tag;
        if (tag == stop_tag) return;
        if (fresh) {
            if (count < 0) continue;
            auto step = count == 0 ? Fresh::slow : read_fresh(heading.get(), *fresh);
            if (step == Fresh::waiting) continue;
            auto client = std::move(*fresh);
            fresh.reset();
            if (step == Fresh::slow) {
                ::epoll_ctl(heading.get(), EPOLL_CTL_DEL, client.connection.get(), nullptr);
                waiting_.hold(std::move(client));
            } else if (step == Fresh::whole) {
                answer(std::move(client));
                idle_since = Clock::now();
            }
            // One whose connection failed goes unanswered.
            ++idle_;
            continue;
        }
        std::optional<Client> client;
        if (tag == listener_tag) {
            auto accepted = accept_one();
            if (!accepted) continue;
            // Its head has hardly ever come yet when it is accepted. This thread
            // waits for it, unless it is the last idle one, which stays ready to
            // accept; then the head waits among the waiting clients.
            epoll_event watch{.events = EPOLLIN | EPOLLONESHOT, .data = {.u64 = fresh_head_tag}};
            if (take_one_of_several(idle_)) {
                if (::epoll_ctl(heading.get(), EPOLL_CTL_ADD, accepted->connection.get(), &watch) == 0) {
                    fresh = std::move(accepted);
                    fresh_until = Clock::now() + head_wait_limit;
                    continue;
                }
                ++idle_;
            }
            waiting_.hold(std::move(*accepted));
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
    // The threads there are answer the rest in turn.
    if (stopping_ || answering_threads_ + 1 >= limits_.threads) return;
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

std::optional<Client> PreviewConnections::accept_one() {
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
    client.held = HeldCount(open_);
    client.connection.reset(accepted);
    client.deadline = Clock::now() + read_limit_;
    // Beyond the limit the connection that has waited longest gives way; with
    // none waiting, all are being answered, and the new one is closed unanswered.
    if (open_ > limits_.connections && !waiting_.give_way()) return std::nullopt;
    return client;
}

void PreviewConnections::to_answer(Client client) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ready_.push_back(std::move(client));
    // Rung with the lock held, so that it sounds exactly while a connection waits here.
    ring(doorbell_.get());
    // A thread more while there is more to answer than threads free to answer it.
    if (ready_.size() > idle_) add_thread();
}

std::optional<Client> PreviewConnections::take_ready() {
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
            waiting_.finish(std::move(client));
            return;
        case OutgoingAnswer::Progress::blocked:
            // The rest waits for room, not on this thread.
            waiting_.hold(std::move(client));
            return;
        case OutgoingAnswer::Progress::failed:
            return;  // the client may have gone
    }
}

}  // namespace preview
