#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/url.hpp"

namespace util {

// Which addresses a client may reach; checked for the first URL and for every redirect.
enum class TransportPolicy {
    https_only_except_loopback,  // https anywhere; plain http only to a loopback host
    https_only,                  // https everywhere, loopback included
    any,                         // http or https anywhere
};

// What a response outside 200-299 is: data for the caller, or an error.
enum class HttpErrors { as_data, fail };

enum class Redirects { follow, refuse };

struct HttpOptions {
    TransportPolicy policy = TransportPolicy::https_only_except_loopback;
    std::chrono::milliseconds connect_timeout{10'000};
    // The whole exchange, redirects and reading the body included.
    std::chrono::milliseconds total_timeout{30'000};
    HttpErrors http_errors = HttpErrors::as_data;
    // Redirects::refuse returns a 3xx response as it is.
    Redirects redirects = Redirects::follow;
    int max_redirects = 10;
    std::string user_agent = "Zandrel/desktop";
    // When set, TLS trusts the certificate authorities of this PEM file only, in
    // place of the system's trust store (tests point it at their own authority).
    std::optional<std::filesystem::path> trusted_authorities = std::nullopt;
};

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header of that name (case-insensitive).
[[nodiscard]] std::optional<std::string> find_header(HttpHeaders const& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;  // a User-Agent given here is replaced by the client's own
    std::string body;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the final response
    std::string body;
    std::string url;  // the final URL, after redirects

    [[nodiscard]] bool ok() const { return status >= 200 && status < 300; }
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
    [[nodiscard]] Result<Json> json() const { return parse_json(body); }
};

enum class StreamControl { keep_going, stop };
using ChunkHandler = std::function<StreamControl(std::string_view chunk)>;
using LineHandler = std::function<StreamControl(std::string_view line)>;
// Learns the final response's status and headers once they are in, before any of its
// body, so a caller can tell a transfer that broke off mid-body from one that never began.
using HeadHandler = std::function<void(long status, HttpHeaders const& headers)>;

struct StreamOutcome {
    enum class End { complete, stopped };
    long status = 0;
    HttpHeaders headers;
    std::string url;
    End end = End::complete;
    // A response outside 200-299 is not handed to the handler; its body lands here.
    std::string error_body;
};

struct DownloadOutcome {
    long status = 0;
    std::uint64_t size = 0;
    std::string sha256_hex;
    std::string url;
};

// Looks at a download before it takes its place (see HttpClient::download_to_file).
using DownloadCheck = std::function<Status(DownloadOutcome const&)>;

// One HTTP client over a libcurl handle. Every request carries the options' User-Agent
// ("Zandrel/desktop" unless told otherwise); TLS is checked against the system's trust
// store (or the options' own authorities) with peer and host verification; only http and https are spoken; a loopback
// host is never reached through a proxy. Redirects are followed by the client itself, so each hop passes the transport
// policy, and Authorization and Cookie headers are dropped when a redirect leaves the origin. Transport failures read
// "request failed: " + curl's text.
//
// Use a client from one thread at a time; make one per thread for parallel work.
class HttpClient {
public:
    [[nodiscard]] static Result<HttpClient> create(HttpOptions options = {});
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    [[nodiscard]] HttpOptions const& options() const { return options_; }

    [[nodiscard]] Result<HttpResponse> send(HttpRequest const& request);
    [[nodiscard]] Result<HttpResponse> get(std::string_view url, HttpHeaders headers = {});
    // Sends Accept: application/json; read the reply with HttpResponse::json.
    [[nodiscard]] Result<HttpResponse> get_json(std::string_view url, HttpHeaders headers = {});
    // application/x-www-form-urlencoded from the pairs, in order ("+" for spaces).
    [[nodiscard]] Result<HttpResponse> post_form(std::string_view url, QueryPairs const& form,
                                                 HttpHeaders headers = {});
    // The body compact, with Content-Type and Accept application/json.
    [[nodiscard]] Result<HttpResponse> post_json(std::string_view url, Json const& body, HttpHeaders headers = {});

    // Hands the body of a 2xx response to `on_chunk` as it arrives; returning
    // StreamControl::stop ends the transfer (End::stopped, not an error).
    [[nodiscard]] Result<StreamOutcome> stream(HttpRequest const& request, ChunkHandler const& on_chunk,
                                               HeadHandler const& on_head = {});
    // The same, split into lines (line feed ends a line, a carriage return before it is
    // dropped, a last line without line feed is handed over at the end).
    [[nodiscard]] Result<StreamOutcome> stream_lines(HttpRequest const& request, LineHandler const& on_line,
                                                     HeadHandler const& on_head = {});

    // GETs `url` into `path`: the body goes to a temporary sibling as it arrives, hashed
    // on the way, so memory stays flat whatever the size, and is renamed into place only
    // when complete. `check`, when given, sees the final response's outcome first: a
    // status outside 200-299 before any body is kept (size 0, no checksum), a 2xx one
    // with its whole body in the temporary file; an error it gives is the download's
    // error as it is. Otherwise any status outside 200-299 fails ("download failed:
    // server answered with HTTP status 404"). A failure leaves `path` as it was and
    // nothing beside it.
    [[nodiscard]] Result<DownloadOutcome> download_to_file(std::string_view url, std::filesystem::path const& path,
                                                           HttpHeaders headers = {}, DownloadCheck const& check = {});

    struct Handle;

private:
    HttpClient(std::unique_ptr<Handle> handle, HttpOptions options);
    std::unique_ptr<Handle> handle_;
    HttpOptions options_;
};

}  // namespace util
