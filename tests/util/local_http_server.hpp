#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/fd.hpp"

namespace util_test {

struct ReceivedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// One accepted connection; the server closes it after the handler returns.
class Connection {
public:
    Connection(int fd, std::atomic<bool> const& stopping) : fd_(fd), stopping_(stopping) {}
    // False once the peer is gone.
    bool send(std::string_view bytes);
    // Handlers that hold a connection open return once this turns true.
    [[nodiscard]] bool server_stopping() const { return stopping_; }

private:
    int fd_;
    std::atomic<bool> const& stopping_;
};

// A tiny HTTP/1.1 server on 127.0.0.1 at a port the system picks. Each connection
// carries one request, answered by the handler on a thread of its own.
class LocalHttpServer {
public:
    using Handler = std::function<void(ReceivedRequest const&, Connection&)>;
    explicit LocalHttpServer(Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(LocalHttpServer const&) = delete;
    LocalHttpServer& operator=(LocalHttpServer const&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string url(std::string_view target) const;
    [[nodiscard]] std::vector<ReceivedRequest> requests() const;

private:
    void accept_loop();
    void serve(util::Fd connection);

    Handler handler_;
    util::Fd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A whole response with Content-Length and Connection: close.
std::string http_response(int status, std::string_view body,
                          std::vector<std::pair<std::string, std::string>> const& headers = {});

// A port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t unused_port();

}  // namespace util_test
