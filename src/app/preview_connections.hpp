#pragma once

#include "app/demo_server_state.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace app {

// The preview server's threads. Each accepts a connection, answers it and
// closes it, then accepts the next, so a connection waits for no hand-over
// between threads. At most `connection_limit` connections are served at once,
// each by a thread of its own; a thread is added whenever the last one waiting
// for a connection takes one, and threads beyond the first that wait in vain
// for a while end. Clients beyond the limit wait in the listen queue.
class PreviewConnections : public std::enable_shared_from_this<PreviewConnections> {
public:
    static constexpr std::size_t connection_limit = 64;

    PreviewConnections(util::Fd listener, std::shared_ptr<DemoRoutes> routes, std::string served_host);

    // Starts the first thread, which serves until the process ends.
    [[nodiscard]] Status start();

private:
    enum class Role { first, spare };
    void work(Role role);
    void add_thread();
    void answer(util::Fd connection);

    util::Fd listener_;
    std::shared_ptr<DemoRoutes> routes_;
    std::string served_host_;
    // How long a client may take to send its request head, and again to take the answer.
    std::chrono::milliseconds read_limit_;

    std::mutex mutex_;
    std::size_t threads_ = 0;  // alive
    std::size_t waiting_ = 0;  // waiting for a connection
};

}  // namespace app
