#pragma once

#include "app/demo_server_state.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {

// The preview server's connections. Its threads take turns reading request
// heads: one at a time waits on every connection at once, without blocking on
// any client, so a client that sends nothing holds no thread and delays no
// other. The thread that reads a whole head hands the reading to an idle
// thread, or a new one, and answers that request itself: it builds the
// answer, writes it and closes the connection. There are at most
// `thread_limit` threads; those beyond the first that stay idle a while end.
class PreviewConnections {
public:
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest for its head; while every held one
    // is being answered, new ones wait in the listen queue.
    static constexpr std::size_t connection_limit = 512;
    // Threads at most, so answers written at once, one of them reading the heads meanwhile.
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

    // A connection whose request head has not ended yet.
    struct Waiting {
        util::Fd connection;
        std::string bytes;
        Clock::time_point deadline;
        bool watched = false;  // in the epoll set
        std::list<Waiting>::iterator place;
    };

    // A connection with its whole head, to be answered.
    struct Ready {
        util::Fd connection;
        std::string head;
        bool too_large = false;
        bool rest = false;  // bytes came after the head
    };

    enum class Role { first, spare };
    void run(Role role);
    void add_thread();
    void join_ended();

    // While this thread reads the heads: until one is whole, or the server stops.
    std::optional<Ready> read_heads();
    std::optional<Ready> accept_new(Clock::time_point now);
    std::optional<Ready> read_from(Waiting& entry);
    void drop(Waiting& entry);
    void watch_listener(bool on);

    void answer(Ready& ready);
    void closed();

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd epoll_;
    util::Fd wake_;  // a connection closed while accepting paused
    util::Fd stop_;  // readable once the server stops; never read

    // Owned by the thread that reads the heads. In order of arrival, so the first has the nearest deadline.
    std::list<Waiting> waiting_;
    bool listening_ = true;
    std::optional<Clock::time_point> resume_at_;  // accepting paused by a lack of descriptors

    std::atomic<std::size_t> open_ = 0;  // connections held, waiting or answered
    std::atomic<bool> ended_any_ = false;

    std::mutex mutex_;
    std::condition_variable lead_free_;
    bool leading_ = false;                // a thread reads the heads
    std::vector<std::thread> threads_;    // alive or ended
    std::vector<std::thread::id> ended_;  // ended and not joined yet
    std::size_t alive_ = 0;
    std::size_t idle_ = 0;  // waiting for their turn to read the heads
    bool stopping_ = false;
};

}  // namespace app
