#pragma once

#include "app/demo_server_state.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The most a request head may take; a longer one is refused.
inline constexpr std::size_t request_head_limit = 8192;

// One answer of the demo preview server.
struct DemoResponse {
    std::string status;  // "200 OK"
    std::string content_type;
    std::string body;
    bool head_only = false;  // a HEAD request: the body is left out, its length is not
};

// Where the request head ends (just past its empty line), when it has ended.
[[nodiscard]] std::optional<std::size_t> request_head_end(std::string_view bytes);

// The answer to one request head. Only the method, the target and the Host
// header count; a Host other than `served_host` (the address the server
// listens on, "127.0.0.1:<port>") is refused, so a page of another site that
// resolves its own name to this machine reads nothing. Reads files; any thread.
[[nodiscard]] DemoResponse demo_response(DemoRoutes& routes, std::string_view head, std::string_view served_host);

// The answer to a head that filled the whole limit without ending.
[[nodiscard]] DemoResponse head_too_large_response();

// The content type of a served file, by its extension.
[[nodiscard]] std::string content_type_for(std::filesystem::path const& file);

// The status line and headers, up to and with the empty line.
[[nodiscard]] std::string response_head(DemoResponse const& response);

}  // namespace app
