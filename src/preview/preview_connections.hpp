#pragma once

#include "preview/demo_server_state.hpp"
#include "preview/outgoing_answer.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// The preview server's connections. Each answering thread waits on an epoll
// set of its own for a new connection or a ring of the doorbell, each of which
// wakes one idle thread. A thread that accepts a connection waits for its
// request head, a short while, on that connection alone (a browser sends it
// right after connecting) and answers it, sending what the socket takes. So
// the usual request costs no thread another's wake-up. A connection that waits
// for its client any longer (for the rest of its request head, for room for
// the rest of its answer, or, answered, for the client to stop sending) joins
// one shared epoll set, on which one more thread waits; it takes such a
// connection on once it can go on, and rings the doorbell for it when it is to
// be answered. So a client that sends nothing, or reads nothing, holds no
// thread and delays no other. Answering threads beyond the first that stay
// idle a while end.
class PreviewConnections {
public:
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest in the set.
    static constexpr std::size_t connection_limit = 512;
    // Threads at most: the one that waits on the set, and the others answer.
    static constexpr std::size_t thread_limit = 64;

    PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host);
    // Stops the server: every thread has ended and every connection is closed when it returns.
    ~PreviewConnections();
    PreviewConnections(PreviewConnections const&) = delete;
    PreviewConnections& operator=(PreviewConnections const&) = delete;

    // Starts the waiting thread and one answering thread; the server serves
    // until this object is destroyed.
    [[nodiscard]] Status start();

private:
    using Clock = std::chrono::steady_clock;

    // What a connection waits for while it is in the set.
    enum class Stage { head, answer, linger };

    // A connection and how far it has come.
    struct Client {
        util::Fd connection;
        std::uint64_t id = 0;  // its number in the shared set, kept once it has been there
        Stage stage = Stage::head;
        std::string head;  // what has arrived of it; whole once it is answered
        bool too_large = false;
        bool rest = false;                     // bytes came after the head
        std::optional<OutgoingAnswer> answer;  // from the answer stage on
        std::size_t drained = 0;               // bytes read away after the answer
        Clock::time_point deadline;            // for the stage it is in
    };

    enum class Role { first, spare };
    void wait_for_clients();
    void answer_clients(Role role);
    void add_thread();
    void join_ended();

    // What has come of the head of a connection an answering thread waits for, which
    // `heading` watches: `slow` when it is to wait in the shared set instead.
    enum class Fresh { waiting, whole, failed, slow };
    Fresh read_fresh(int heading, Client& client);
    // A new connection, its head still to be read.
    std::optional<Client> accept_one();
    // Waits in the shared set.
    void hold(Client client);
    // A waiting connection whose event the shared set reported, taken one step on:
    // the client once it is to be answered (its head whole, or room for more of
    // its answer).
    std::optional<Client> take_waiting(std::uint64_t id);
    // For an answering thread, by the doorbell.
    void to_answer(Client client);
    std::optional<Client> take_ready();
    void drop_late();
    void drop(std::map<std::uint64_t, Client>::iterator entry);
    int wait_limit(Clock::time_point now);

    void answer(Client client);
    void finish(Client client);
    void linger(Client client);
    void let_go(Client& client);

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd epoll_;     // the shared set: waiting connections, `wake_` and `stop_`
    util::Fd wake_;      // a connection waits with a nearer deadline than any before
    util::Fd stop_;      // readable once the server stops; never read
    util::Fd doorbell_;  // readable while `ready_` holds a connection

    std::atomic<std::size_t> open_ = 0;  // connections held: waiting or answered

    // The waiting connections by number, which is also their order of first
    // arrival, and their deadlines in order.
    std::mutex waiting_mutex_;
    std::map<std::uint64_t, Client> waiting_;
    std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
    std::uint64_t next_waiting_ = 0;
    // When the waiting thread next looks at the deadlines (the clock's count), or
    // never (the largest count): no later than the nearest.
    std::atomic<Clock::rep> nearest_deadline_;

    std::atomic<bool> ended_any_ = false;
    std::mutex mutex_;
    std::deque<Client> ready_;            // to be answered, handed over by the waiting thread
    std::vector<std::thread> threads_;    // alive or ended, the waiting one first
    std::vector<std::thread::id> ended_;  // ended and not joined yet
    std::size_t answering_threads_ = 0;   // alive
    std::atomic<std::size_t> idle_ = 0;   // of those, ready to accept or answer
    std::atomic<bool> stopping_ = false;  // set with the lock held
};

}  // namespace preview
