#pragma once

#include "app/demo_server_state.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {

// The preview server's connections. One thread accepts them and reads every
// request head at once, without blocking on any client, so a client that
// sends nothing holds no thread and delays no other. A connection whose head
// is complete goes to an answering thread, which builds the answer, writes it
// and closes the connection. Answering threads are added as answers wait for
// one, up to `thread_limit`; those beyond the first that wait in vain for a
// while end.
class PreviewConnections {
public:
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest for its head; while every held one
    // is being answered, new ones wait in the listen queue.
    static constexpr std::size_t connection_limit = 512;
    // Answers written at once, each by a thread of its own.
    static constexpr std::size_t thread_limit = 64;

    PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host);
    // Stops the server: every thread has ended and every connection is closed when it returns.
    ~PreviewConnections();
    PreviewConnections(PreviewConnections const&) = delete;
    PreviewConnections& operator=(PreviewConnections const&) = delete;

    // Starts the accepting thread, which serves until this object is destroyed.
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

    // A connection with its whole head, waiting for an answering thread.
    struct Ready {
        util::Fd connection;
        std::string head;
        bool too_large = false;
        bool rest = false;  // bytes came after the head
    };

    // The accepting thread.
    void read_heads();
    void accept_new(Clock::time_point now);
    void read_from(Waiting& entry);
    void drop(Waiting& entry);
    void hand_over(Ready ready);
    void watch_listener(bool on);
    void join_ended();

    // An answering thread.
    void work();
    void answer(Ready& ready);
    void closed();

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd epoll_;
    util::Fd wake_;  // an answering thread closed a connection while accepting paused
    util::Fd stop_;  // readable once the server stops; never read
    std::thread accepting_;

    // Owned by the accepting thread. In order of arrival, so the first has the nearest deadline.
    std::list<Waiting> waiting_;
    bool listening_ = true;
    std::optional<Clock::time_point> resume_at_;  // accepting paused by a lack of descriptors

    std::atomic<std::size_t> open_ = 0;  // connections held, waiting or answered
    std::atomic<bool> ended_any_ = false;

    std::mutex mutex_;
    std::condition_variable ready_changed_;
    std::deque<Ready> ready_;
    std::vector<std::thread> threads_;    // answering threads, alive or ended
    std::vector<std::thread::id> ended_;  // answering threads that ended and are not joined yet
    std::size_t alive_ = 0;
    std::size_t idle_ = 0;  // waiting for an answer to write
    bool stopping_ = false;
};

}  // namespace app
