#pragma once

#include "preview/demo_server_state.hpp"
#include "util/demo_files.hpp"
#include "util/fd.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

// The most a request head may take; a longer one is refused.
inline constexpr std::size_t request_head_limit = 8192;

// One answer of the demo preview server.
struct DemoResponse {
    std::string status;  // "200 OK"
    std::string content_type;
    std::string body;  // the server's own text; empty when a file is served
    // A served file, held open: its first `file_length` bytes are the body,
    // sent from the descriptor rather than read into memory.
    util::Fd file;
    std::size_t file_length = 0;
    bool head_only = false;  // a HEAD request: the body is left out, its length is not
};

// Where the request head ends (just past its empty line), when it has ended.
[[nodiscard]] std::optional<std::size_t> request_head_end(std::string_view bytes);

// The answer to one request head. Only the method, the target and the Host
// header count; a Host other than `served_host` (the address the server
// listens on, "127.0.0.1:<port>") is refused, so a page of another site that
// resolves its own name to this machine reads nothing. Reads files; any thread.
[[nodiscard]] DemoResponse demo_response(DemoRoutes& routes, std::string_view head, std::string_view served_host);

// A demo's file as its checks found it: the demo's folder, held open, and the
// file's name inside that folder with every link of the time resolved.
struct DemoFile {
    util::DemoFolder folder;
    std::filesystem::path name;  // relative, without ".."
    std::string content_type;    // by the name the links led to
};

// The file that the path pieces after a demo's slug name in its folder (a
// folder's "index.html"), found by the one rule for a demo's files; or the
// answer refusing it. Any thread.
[[nodiscard]] std::expected<DemoFile, DemoResponse> find_demo_file(DemoRoute const& route,
                                                                   std::vector<std::string> const& pieces);

// The answer with the checked file, opened and not read. The file is opened
// below the held folder by the same rule, so a link put in its place (or in
// place of a folder on its way) after the check reaches nothing outside. Any
// thread.
[[nodiscard]] DemoResponse serve_demo_file(DemoFile const& file);

// The answer to a head that filled the whole limit without ending.
[[nodiscard]] DemoResponse head_too_large_response();

// The content type of a served file, by its extension.
[[nodiscard]] std::string content_type_for(std::filesystem::path const& file);

// The status line and headers, up to and with the empty line.
[[nodiscard]] std::string response_head(DemoResponse const& response);

}  // namespace preview
