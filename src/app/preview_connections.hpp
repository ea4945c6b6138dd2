#pragma once

#include "app/demo_server_state.hpp"
#include "util/fd.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace app {

// The request threads of the preview server. At most `connection_limit`
// connections are served at once, each by a thread of its own; a thread that
// finished waits a while for the next connection before it ends, so a burst
// of page loads does not start a thread per file. The accepting thread waits
// for room before it accepts, so further clients wait in the listen queue.
class PreviewConnections : public std::enable_shared_from_this<PreviewConnections> {
public:
    static constexpr std::size_t connection_limit = 64;

    PreviewConnections(std::shared_ptr<DemoRoutes> routes, std::string served_host);

    // Accepting thread: returns once fewer than the limit are being served.
    void wait_for_room();
    // Accepting thread: hands the connection to a request thread. A connection
    // no thread can be started for is closed.
    void serve(util::Fd connection);

private:
    void work();
    void answer(util::Fd connection);

    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and to take the answer.
    std::chrono::milliseconds read_limit_;

    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable queued_;
    std::deque<util::Fd> waiting_;
    std::size_t open_ = 0;     // accepted and not yet closed
    std::size_t threads_ = 0;  // request threads alive
    std::size_t idle_ = 0;     // request threads waiting for a connection
};

}  // namespace app
