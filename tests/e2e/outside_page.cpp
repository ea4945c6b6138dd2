/*
 * Answers HTTP requests on a loopback port from one background thread, one connection at a time.
 * The constructor binds and listens before it starts the thread, so the address is usable at once.
 * The thread notes request targets under the mutex that readers also take, and the destructor
 * shuts the listener down to end the accept loop before it joins.
 */
#include "e2e/outside_page.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

OutsidePage::OutsidePage(std::string body, std::string path) : body_(std::move(body)), path_(std::move(path)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so the kernel picks a free one, and getsockname writes
    // it back for url().
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 16) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("the outside page could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { serve(); });
}

OutsidePage::~OutsidePage() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    server_.join();
}

std::string OutsidePage::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

std::vector<std::string> OutsidePage::targets() {
    std::lock_guard lock(mutex_);
    return targets_;
}

void OutsidePage::serve() {
    for (;;) {
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        // A browser may open a connection ahead of a request it then never sends;
        // such a connection is not kept waiting for.
        timeval wait{.tv_sec = 2, .tv_usec = 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char request[4096];
        auto got = ::read(client, request, sizeof request);
        std::string target;
        if (got > 0) {
            std::string head(request, std::size_t(got));
            // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which gives "/a".
            auto start = head.find(' ') + 1;
            target = head.substr(start, head.find(' ', start) - start);
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
        }
        // The comparison is exact: the path with a query string added gets the empty page, still
        // with status 200.
        std::string body = target == path_ ? body_ : "";
        std::string response =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)::write(client, response.data(), response.size());
        ::close(client);
    }
}

}  // namespace e2e
