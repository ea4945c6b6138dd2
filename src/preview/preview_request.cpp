/*
 * Turns the bytes of one request head into an answer, and an answer into the status line and
 * headers sent before its body. `demo_response` checks the method, then the Host, then the path,
 * and the first check that fails decides the status. A path that passes leads to a route copied
 * out under the routes lock, then to `find_demo_file`, which opens the folder and settles the
 * name, and last to `serve_demo_file`, which opens that name in the same held folder. Refusals are
 * ordinary `DemoResponse` values, so they are sent like any other answer.
 */
#include "preview/preview_request.hpp"

#include "preview/demo_lookup.hpp"
#include "setup/text.hpp"
#include "util/demo_files.hpp"
#include "util/fd.hpp"
#include "util/line_reader.hpp"
#include "util/url.hpp"

#include <vector>

namespace preview {
namespace {

namespace fs = std::filesystem;

constexpr char plain_text[] = "text/plain; charset=utf-8";

// The empty `file` is what makes `response_head` take the length from `body`.
DemoResponse error_response(std::string status, std::string body) {
    return {.status = std::move(status),
            .content_type = plain_text,
            .body = std::move(body),
            .file = {},
            .file_length = 0,
            .head_only = false};
}

DemoResponse bad_request() {
    return error_response("400 Bad Request", "bad request");
}
DemoResponse forbidden() {
    return error_response("403 Forbidden", "forbidden");
}
DemoResponse not_found() {
    return error_response("404 Not Found", "not found");
}
DemoResponse method_not_allowed() {
    return error_response("405 Method Not Allowed", "method not allowed");
}
DemoResponse internal_error() {
    return error_response("500 Internal Server Error", "internal server error");
}
DemoResponse unavailable() {
    return error_response("503 Service Unavailable", "service unavailable");
}

// Only what is truly not there is "not found": a file the system would not
// open now (too many open files, no permission) is the server's own trouble.
DemoResponse refusal_response(util::DemoFileError const& error) {
    switch (error.refusal) {
        case util::DemoRefusal::outside:
            return forbidden();
        case util::DemoRefusal::unavailable:
            return unavailable();
        case util::DemoRefusal::missing:
        case util::DemoRefusal::not_a_file:
            break;
    }
    return not_found();
}

// Owns its strings, because the lines they are cut from view a text that ends with `parse_head`.
struct RequestHead {
    std::string method;
    std::string target;
    // All are kept rather than the last, so that `demo_response` can refuse a head with none or
    // several.
    std::vector<std::string> hosts;  // every Host header's value, trimmed
};

// The lines are views into `head`. An empty line is kept as an empty view, which `parse_head`
// needs to see where the headers end.
std::vector<std::string_view> head_lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        auto end = head.find('\n');
        auto line = head.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Needed to end the loop: `npos + 1` wraps to 0, so the last line would be read again for
        // ever.
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

bool is_host_header(std::string_view line) {
    auto colon = line.find(':');
    return colon != std::string_view::npos && setup::lower_ascii(line.substr(0, colon)) == "host";
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

RequestHead parse_head(std::string_view bytes) {
    auto text = util::sanitize_utf8(bytes);
    auto lines = head_lines(text);
    RequestHead head;
    auto words = setup::split_words(lines.empty() ? std::string_view() : lines.front());
    if (!words.empty()) head.method = std::string(words[0]);
    // A request line without a target counts as "/", which has no pieces and so ends as a 404.
    head.target = words.size() > 1 ? std::string(words[1]) : "/";
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
        if (is_host_header(lines[i])) head.hosts.emplace_back(trim_blanks(lines[i].substr(lines[i].find(':') + 1)));
    return head;
}

// The path pieces of a target: query and fragment dropped, percent-decoded,
// split at "/" without empty pieces. Nothing when the target does not decode
// to UTF-8 text without NUL.
std::optional<std::vector<std::string>> target_pieces(std::string_view target) {
    // Cut before decoding, so that an encoded "%3F" stays part of a name: "/sites/a%3Fb?x=1" names
    // "a?b".
    target = target.substr(0, target.find_first_of("?#"));
    while (target.starts_with('/')) target.remove_prefix(1);
    // Decoded before the split, so "%2F" divides pieces like a plain slash and "%2e%2e" reaches
    // `find_demo_file` as "..".
    auto decoded = util::percent_decode(target, util::PlusSign::literal);
    if (!decoded || util::sanitize_utf8(*decoded) != *decoded) return std::nullopt;
    // A NUL would cut the name short at the system call, so the file read would not be the file named.
    if (decoded->find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> pieces;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto piece = rest.substr(0, slash);
        // Dropping empty pieces makes "a//b/" the same as "a/b", so a folder is found with or
        // without its closing slash.
        if (!piece.empty()) pieces.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return pieces;
}

// Returns a copy, so the lock is held for the lookup alone and the folder may be registered anew
// while a file is being served.
std::optional<DemoRoute> route_of(DemoRoutes& routes, std::string const& slug) {
    std::lock_guard lock(routes.mutex);
    auto found = routes.folders.find(slug);
    if (found == routes.folders.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// For "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15 and "\r\n" follows, so the result is
// 18. A head that has arrived only in part gives nothing and can be tried again with more bytes.
std::optional<std::size_t> request_head_end(std::string_view bytes) {
    // The empty line may be written with bare line feeds, as some clients do.
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        auto next = bytes.substr(at + 1);
        if (next.starts_with('\n')) return at + 2;
        if (next.starts_with("\r\n")) return at + 3;
    }
    return std::nullopt;
}

DemoResponse head_too_large_response() {
    return error_response("431 Request Header Fields Too Large", "request header fields too large");
}

std::expected<DemoFile, DemoResponse> find_demo_file(DemoRoute const& route, std::vector<std::string> const& pieces) {
    // A name the system would cut short at a NUL cannot be looked into as named.
    if (route.folder.native().find('\0') != std::string::npos) return std::unexpected(internal_error());
    // With no pieces the name stays ".", the demo's folder itself, which leads to its
    // "index.html".
    fs::path name = ".";
    for (auto const& piece : pieces) {
        if (piece == ".") continue;
        // Only a whole piece ".." is refused here; a name such as "a..b" passes.
        if (piece == ".." || piece.find('\\') != std::string::npos) return std::unexpected(forbidden());
        // A piece must not start with a slash, since `/=` would then replace the name instead of
        // adding to it; `target_pieces` leaves no slash in any.
        name /= piece;
    }
    // The folder is held open from here on, so the file is looked up, and later opened, in
    // the folder that was checked.
    auto held = util::open_demo_folder(route.folder, route.output_root);
    if (!held) {
        // A folder that has become a link the rule refuses is no demo here any more.
        if (held.error().refusal == util::DemoRefusal::unavailable) return std::unexpected(internal_error());
        return std::unexpected(not_found());
    }
    auto found = util::find_demo_entry(*held, name);
    // Goes on from the resolved name, so "index.html" is looked up in the folder the links led to.
    if (found && found->kind == util::DemoEntryKind::folder)
        found = util::find_demo_entry(*held, found->name / "index.html");
    if (!found) return std::unexpected(refusal_response(found.error()));
    auto content_type = content_type_for(found->name);
    return DemoFile{
        .folder = std::move(*held), .name = std::move(found->name), .content_type = std::move(content_type)};
}

// A file that has gone since the check is refused here, with the same statuses as in the lookup.
DemoResponse serve_demo_file(DemoFile const& file) {
    auto opened = util::open_demo_file(file.folder, file.name);
    if (!opened) return refusal_response(opened.error());
    return DemoResponse{.status = "200 OK",
                        .content_type = file.content_type,
                        .body = {},
                        .file = std::move(opened->fd),
                        .file_length = std::size_t(opened->size),
                        .head_only = false};
}

DemoResponse demo_response(DemoRoutes& routes, std::string_view bytes, std::string_view served_host) {
    auto head = parse_head(bytes);
    // The comparison is exact, so "get" is refused too. This comes before the Host check, so a
    // wrong method gets 405 whatever its Host.
    if (head.method != "GET" && head.method != "HEAD") return method_not_allowed();
    bool head_only = head.method == "HEAD";
    // A lambda, so that each early return still passes through the `head_only` assignment below; a
    // refused HEAD must go without its body too.
    auto answer = [&] {
        // Compared as text, port included: "localhost" with the right port is refused as well.
        if (head.hosts.size() != 1 || head.hosts.front() != served_host) return forbidden();
        auto pieces = target_pieces(head.target);
        if (!pieces) return bad_request();
        // "/sites/demo/css/a.css" has the slug "demo" and leaves "css" and "a.css" for the lookup;
        // "/sites/" has one piece and is a 404.
        if (pieces->empty() || pieces->front() != "sites" || pieces->size() < 2) return not_found();
        auto const& slug = (*pieces)[1];
        if (!safe_slug(slug)) return forbidden();
        auto route = route_of(routes, slug);
        if (!route) return not_found();

        auto file = find_demo_file(*route, std::vector(pieces->begin() + 2, pieces->end()));
        if (!file) return std::move(file.error());
        return serve_demo_file(*file);
    }();
    answer.head_only = head_only;
    return answer;
}

// A name without an extension, or with one not listed, falls through to the general binary type.
std::string content_type_for(fs::path const& file) {
    auto extension = lower_extension(file).value_or("");
    if (extension == "html" || extension == "htm") return "text/html; charset=utf-8";
    if (extension == "css") return "text/css; charset=utf-8";
    if (extension == "js" || extension == "mjs") return "text/javascript; charset=utf-8";
    if (extension == "json") return "application/json; charset=utf-8";
    if (extension == "txt") return "text/plain; charset=utf-8";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "gif") return "image/gif";
    if (extension == "webp") return "image/webp";
    if (extension == "ico") return "image/x-icon";
    if (extension == "woff") return "font/woff";
    if (extension == "woff2") return "font/woff2";
    return "application/octet-stream";
}

// The length goes by whether a file is held, not by its size, so an empty file gives 0. A HEAD
// answer states the same length as a GET, since `head_only` is not looked at here.
std::string response_head(DemoResponse const& response) {
    return "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.content_type +
           "\r\nContent-Length: " + std::to_string(response.file ? response.file_length : response.body.size()) +
           "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

}  // namespace preview
