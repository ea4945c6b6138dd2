#pragma once

#include "preview/demo_server_state.hpp"
#include "preview/preview_client.hpp"
#include "preview/preview_limits.hpp"
#include "preview/waiting_clients.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace preview {

// The preview server's connections as they are answered. Each answering
// thread waits on an epoll set of its own for a new connection or a ring of
// the doorbell, each of which wakes one idle thread. A thread that accepts a
// connection waits for its request head, a short while, on that connection
// alone (a browser sends it right after connecting) and answers it, sending
// what the socket takes. So the usual request costs no thread another's
// wake-up. A connection that waits for its client any longer waits among the
// `WaitingClients`, which ring the doorbell for it when it is to be answered.
// Answering threads beyond the first that stay idle a while end. What the
// server holds at once, threads and connections, stays within its limits.
class PreviewConnections {
public:
    PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host,
                       PreviewLimits limits);
    // Stops the server: every thread has ended and every connection is closed when it returns.
    ~PreviewConnections();
    PreviewConnections(PreviewConnections const&) = delete;
    PreviewConnections& operator=(PreviewConnections const&) = delete;

    // Starts the waiting thread and one answering thread; the server serves
    // until this object is destroyed.
    [[nodiscard]] Status start();

    [[nodiscard]] PreviewLimits const& limits() const { return limits_; }

private:
    enum class Role { first, spare };
    void wait_for_clients();
    void answer_clients(Role role);
    void add_thread();
    void join_ended();

    // What has come of the head of a connection an answering thread waits for, which
    // `heading` watches: `slow` when it is to wait among the waiting clients instead.
    enum class Fresh { waiting, whole, failed, slow };
    Fresh read_fresh(int heading, Client& client);
    // A new connection, its head still to be read, once it is admitted.
    std::optional<Client> accept_one();
    // For an answering thread, by the doorbell.
    void to_answer(Client client);
    std::optional<Client> take_ready();

    void answer(Client client);

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    PreviewLimits limits_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    util::Fd stop_;      // readable once the server stops; never read
    util::Fd doorbell_;  // readable while `ready_` holds a connection

    // Connections held: waiting or answered. Before the connections themselves, which count in it.
    std::atomic<std::size_t> open_ = 0;
    WaitingClients waiting_;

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
