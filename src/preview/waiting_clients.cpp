#include "preview/waiting_clients.hpp"

#include <cerrno>
#include <limits>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace preview {
namespace {

using Clock = PreviewClock;

// What the set reports besides the waiting connections, which are known by their numbers.
constexpr std::uint64_t stop_tag = 0;
constexpr std::uint64_t wake_tag = 1;
constexpr std::uint64_t first_waiting = 2;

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

}  // namespace

WaitingClients::WaitingClients()
    : next_waiting_(first_waiting), nearest_deadline_(std::numeric_limits<Clock::rep>::max()) {}

Status WaitingClients::start(int stop) {
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_ || !wake_) return std::unexpected(util::system_error_text(errno));
    std::pair<int, epoll_event> watched[] = {
        {wake_.get(), {.events = EPOLLIN, .data = {.u64 = wake_tag}}},
        {stop, {.events = EPOLLIN, .data = {.u64 = stop_tag}}},
    };
    for (auto& [descriptor, watch] : watched)
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, descriptor, &watch) != 0)
            return std::unexpected(util::system_error_text(errno));
    return {};
}

bool WaitingClients::wait(std::function<void(Client)> const& answer) {
    constexpr int batch = 64;
    epoll_event events[batch];
    int count = ::epoll_wait(epoll_.get(), events, batch, wait_limit(Clock::now()));
    // Only a broken set fails; connections then wait in it no more.
    if (count < 0 && errno != EINTR) return false;
    for (int i = 0; i < count; ++i) {
        auto tag = events[i].data.u64;
        if (tag == stop_tag) return false;
        if (tag == wake_tag) {
            std::uint64_t woken = 0;
            [[maybe_unused]] auto read = ::read(wake_.get(), &woken, sizeof woken);
        } else if (auto client = take_waiting(tag)) {
            answer(std::move(*client));
        }
    }
    // A client silent past its deadline gets no answer, and one that takes
    // none of its answer so long gets no more of it.
    drop_late();
    return true;
}

void WaitingClients::hold(Client client) {
    std::lock_guard lock(mutex_);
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
        ring(wake_.get());
    }
}

bool WaitingClients::give_way() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    drop(waiting_.begin());
    return true;
}

void WaitingClients::finish(Client client) {
    int pending = 0;
    if (!client.rest && (::ioctl(client.connection.get(), FIONREAD, &pending) != 0 || pending == 0)) return;
    ::shutdown(client.connection.get(), SHUT_WR);
    client.answer.reset();  // its file is closed
    client.stage = Stage::linger;
    client.deadline = Clock::now() + linger_limit;
    linger(std::move(client));
}

std::optional<Client> WaitingClients::take_waiting(std::uint64_t id) {
    // Taken out while it is taken on, so that no other thread lets it go meanwhile.
    Client client;
    {
        std::lock_guard lock(mutex_);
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
    if (head == Head::failed) return std::nullopt;  // the connection failed: no answer
    if (head == Head::pending) {
        hold(std::move(client));
        return std::nullopt;
    }
    client.too_large = head == Head::too_large;
    return client;
}

void WaitingClients::linger(Client client) {
    if (read_away(client.connection.get(), client.drained)) return;
    hold(std::move(client));
}

int WaitingClients::wait_limit(Clock::time_point now) {
    auto nearest = nearest_deadline_.load();
    if (nearest == std::numeric_limits<Clock::rep>::max()) return -1;
    return milliseconds_until(Clock::time_point(Clock::duration(nearest)), now);
}

void WaitingClients::drop_late() {
    auto now = Clock::now();
    if (now.time_since_epoch().count() < nearest_deadline_.load()) return;
    std::lock_guard lock(mutex_);
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) drop(waiting_.find(deadlines_.begin()->second));
    nearest_deadline_ = deadlines_.empty() ? std::numeric_limits<Clock::rep>::max()
                                           : deadlines_.begin()->first.time_since_epoch().count();
}

void WaitingClients::drop(std::map<std::uint64_t, Client>::iterator entry) {
    // Called with the lock held. Closing alone may leave it watched while a
    // child being started still holds a copy.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry->second.connection.get(), nullptr);
    deadlines_.erase({entry->second.deadline, entry->first});
    waiting_.erase(entry);
}

}  // namespace preview
