#include "preview/preview_server.hpp"

#include "preview/preview_connections.hpp"
#include "util/descriptor_limit.hpp"
#include "util/fd.hpp"

#include <cerrno>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace preview {
namespace {

std::string system_error() {
    return util::system_error_text(errno);
}

// A listening socket on 127.0.0.1 at a port the system picks.
Result<ReservedListener> bind_listener() {
    util::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        return std::unexpected("failed to start demo preview server: " + system_error());
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected("failed to read demo preview server address: " + system_error());
    return ReservedListener{.socket = std::move(listener),
                            .host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
}

// The reserved listener, bound now when there is none yet; the caller holds the base URL lock.
Status reserve(DemoServerState& state) {
    if (state.reserved) return {};
    auto bound = bind_listener();
    if (!bound) return std::unexpected(bound.error());
    state.reserved = std::move(*bound);
    return {};
}

}  // namespace

Status register_demo_root(DemoServerState& state, std::string_view slug, std::filesystem::path const& folder,
                          std::optional<std::filesystem::path> const& output_root) {
    std::lock_guard lock(state.routes->mutex);
    state.routes->folders.insert_or_assign(std::string(slug), DemoRoute{.folder = folder, .output_root = output_root});
    return {};
}

Result<std::string> reserve_demo_address(DemoServerState& state) {
    std::lock_guard lock(state.base_url_mutex);
    if (state.base_url) return *state.base_url;
    if (auto reserved = reserve(state); !reserved) return std::unexpected(reserved.error());
    return "http://" + state.reserved->host;
}

Result<std::string> ensure_demo_server(DemoServerState& state) {
    std::lock_guard lock(state.base_url_mutex);
    if (state.base_url) return *state.base_url;
    if (auto reserved = reserve(state); !reserved) return std::unexpected(reserved.error());
    auto host = state.reserved->host;
    // Bounded by the descriptors this process may hold now, which the application has raised at its start.
    auto connections = std::make_shared<PreviewConnections>(std::move(state.reserved->socket), state.routes, host,
                                                            preview_limits(util::descriptor_limit()));
    // A server that did not start gives its socket back up; the next call binds afresh.
    state.reserved.reset();
    if (auto started = connections->start(); !started)
        return std::unexpected("failed to run demo preview server: " + started.error());
    state.server = std::move(connections);
    state.base_url = "http://" + host;
    return *state.base_url;
}

}  // namespace preview
