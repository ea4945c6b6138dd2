#pragma once

#include "preview/preview_client.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace preview {

// The preview server's connections that wait for their clients: for the rest
// of a request head, for room for the rest of an answer, or, answered, for the
// client to stop sending. They wait in one shared epoll set, on which one
// thread waits, each until a deadline of its own; so a client that sends
// nothing, or reads nothing, holds no thread and delays no other. A connection
// that can go on is handed back to be answered.
class WaitingClients {
public:
    WaitingClients();

    // Its set, which also watches `stop` (readable once the server stops, never read).
    [[nodiscard]] Status start(int stop);

    // Waits in the set until its client can go on, or its deadline has passed. Any thread.
    void hold(Client client);

    // The connection that has waited longest goes, to make room for a new one:
    // whether there was one. Any thread.
    bool give_way();

    // An answered connection: closed at once, unless its client sent more,
    // which is read away a moment first. Any thread.
    void finish(Client client);

    // Waits for what the set reports, or for the nearest deadline, and takes
    // each reported connection a step on; one that is to be answered (its head
    // whole, or room for more of its answer) goes to `answer`. Clients silent
    // past their deadlines go. False once the server stops, or the set broke.
    // The waiting thread.
    [[nodiscard]] bool wait(std::function<void(Client)> const& answer);

private:
    // A waiting connection whose event the set reported, taken one step on:
    // the client once it is to be answered.
    std::optional<Client> take_waiting(std::uint64_t id);
    void linger(Client client);
    void drop_late();
    void drop(std::map<std::uint64_t, Client>::iterator entry);
    int wait_limit(PreviewClock::time_point now);

    util::Fd epoll_;  // the waiting connections, `wake_` and the server's stop
    util::Fd wake_;   // a connection waits with a nearer deadline than any before

    // The waiting connections by number, which is also their order of first
    // arrival, and their deadlines in order.
    std::mutex mutex_;
    std::map<std::uint64_t, Client> waiting_;
    std::set<std::pair<PreviewClock::time_point, std::uint64_t>> deadlines_;
    std::uint64_t next_waiting_;
    // When the waiting thread next looks at the deadlines (the clock's count), or
    // never (the largest count): no later than the nearest.
    std::atomic<PreviewClock::rep> nearest_deadline_;
};

}  // namespace preview
