#pragma once

#include "preview/demo_server_state.hpp"
#include "preview/outgoing_answer.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace preview {

// The preview server's connections. Its idle threads all wait on one epoll
// set that holds the listening socket and every connection that waits for its
// client: for the rest of its request head, for room for the rest of its
// answer, or, answered, for the client to stop sending. Each event wakes one
// of them. A thread that accepts a connection reads what has arrived of its
// head without waiting; when the head is whole (as a browser sends it, at
// once) that thread answers it, sending what the socket takes, and otherwise
// the connection joins the set and the thread waits again. Whichever thread a
// waiting connection's event wakes takes it one step on. So a client that
// sends nothing, or reads nothing, holds no thread and delays no other.
// Threads beyond the first that stay idle a while end.
class PreviewConnections {
public:
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest in the set.
    static constexpr std::size_t connection_limit = 512;
    // Threads at most, so requests answered at once.
    static constexpr std::size_t thread_limit = 64;

    PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host);
    // Stops the server: every thread has ended and every connection is closed when it returns.
    ~PreviewConnections();
    PreviewConnections(PreviewConnections const&) = delete;
    PreviewConnections& operator=(PreviewConnections const&) = delete;

    // Starts the first thread; the server serves until this object is destroyed.
    [[nodiscard]] Status start();

private:
    using Clock = std::chrono::steady_clock;

    // What a connection waits for while it is in the set.
    enum class Stage { head, answer, linger };

    // A connection and how far it has come.
    struct Client {
        util::Fd connection;
        std::uint64_t id = 0;  // its number in the set, kept once it has been there
        Stage stage = Stage::head;
        std::string head;  // what has arrived of it; whole once it is answered
        bool too_large = false;
        bool rest = false;                     // bytes came after the head
        std::optional<OutgoingAnswer> answer;  // from the answer stage on
        std::size_t drained = 0;               // bytes read away after the answer
        Clock::time_point deadline;            // for the stage it is in
    };

    enum class Role { first, spare };
    void run(Role role);
    void add_thread();
    void join_ended();

    std::optional<Client> accept_new();
    void hold(Client client);
    std::optional<Client> take_waiting(std::uint64_t id);
    // What has arrived of its head read: the client once the head is whole; else it
    // waits in the set, or is let go when its connection failed.
    std::optional<Client> with_head(Client client);
    void drop_late();
    void note_nearest();
    void drop(std::map<std::uint64_t, Client>::iterator entry);
    int wait_limit(Clock::time_point now);
    void rearm_listener();

    void answer(Client client);
    void finish(Client client);
    void linger(Client client);
    void let_go(Client& client);

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd epoll_;  // the listener, the waiting connections, `wake_` and `stop_`
    util::Fd wake_;   // a connection waits with a nearer deadline than any before
    util::Fd stop_;   // readable once the server stops; never read

    std::atomic<std::size_t> open_ = 0;  // connections held: waiting or answered

    // The waiting connections by number, which is also their order of first
    // arrival, and their deadlines in order.
    std::mutex waiting_mutex_;
    std::map<std::uint64_t, Client> waiting_;
    std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
    std::uint64_t next_waiting_ = 0;
    // The nearest deadline (the clock's count), or none (the largest count),
    // so that threads look at the set only when it is due.
    std::atomic<Clock::rep> nearest_deadline_;

    std::atomic<bool> ended_any_ = false;
    std::mutex mutex_;
    std::vector<std::thread> threads_;    // alive or ended
    std::vector<std::thread::id> ended_;  // ended and not joined yet
    std::size_t alive_ = 0;
    std::size_t idle_ = 0;  // not answering
    bool stopping_ = false;
};

}  // namespace preview
