#pragma once

#include "preview/demo_server_state.hpp"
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
#include <string>
#include <thread>
#include <vector>

namespace preview {

// The preview server's connections. Its idle threads all wait on one epoll
// set that holds the listening socket and every connection whose request head
// has not ended yet, and each event wakes one of them. A thread that accepts
// a connection reads what has arrived of its head without waiting; when the
// head is whole (as a browser sends it, at once) that thread answers it, and
// otherwise the connection joins the set and the thread waits again. Whichever
// thread is woken by a waiting connection's bytes reads them, and answers once
// its head is whole. So a client that sends nothing holds no thread and
// delays no other. Threads beyond the first that stay idle a while end.
class PreviewConnections {
public:
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest for its head.
    static constexpr std::size_t connection_limit = 512;
    // Threads at most, so answers written at once.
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

    // A connection with its whole head, to be answered.
    struct Ready {
        util::Fd connection;
        std::string head;
        bool too_large = false;
        bool rest = false;  // bytes came after the head
    };

    // A connection whose head has not ended yet, waiting for its client.
    struct Waiting {
        util::Fd connection;
        std::string bytes;
        Clock::time_point deadline;
    };

    enum class Role { first, spare };
    void run(Role role);
    void add_thread();
    void join_ended();

    std::optional<Ready> accept_new();
    void wait_for_head(util::Fd connection, std::string bytes, Clock::time_point deadline);
    std::optional<Ready> read_waiting(std::uint64_t id);
    void drop_late();
    void note_nearest();
    void drop(std::map<std::uint64_t, Waiting>::iterator entry);
    int wait_limit(Clock::time_point now);
    void rearm_listener();

    void answer(Ready& ready);

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd epoll_;  // the listener, the waiting connections, `wake_` and `stop_`
    util::Fd wake_;   // a first connection waits, so a deadline is near again
    util::Fd stop_;   // readable once the server stops; never read

    std::atomic<std::size_t> open_ = 0;  // connections held: waiting or answered

    // The waiting connections by number, which is also their order of arrival.
    std::mutex waiting_mutex_;
    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t next_waiting_ = 0;
    // The first waiting connection's deadline (the clock's count), or none
    // (the largest count), so that threads look at the set only when it is due.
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
