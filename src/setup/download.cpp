#include "setup/download.hpp"

#include "setup/limits.hpp"
#include "util/crypto.hpp"
#include "util/http.hpp"
#include "util/line_reader.hpp"

#include <algorithm>
#include <cctype>

namespace setup {
namespace {

std::string client_text(std::string const& error) {
    constexpr std::string_view generic = "request failed: ";
    return error.starts_with(generic) ? error.substr(generic.size()) : error;
}

// The first invalid byte of `bytes`, described, or nothing when it is valid UTF-8.
std::optional<std::string> utf8_problem(std::string_view bytes) {
    auto sanitized = util::sanitize_utf8(bytes);
    if (sanitized == bytes) return std::nullopt;
    auto at = std::mismatch(bytes.begin(), bytes.end(), sanitized.begin(), sanitized.end()).first - bytes.begin();
    return "invalid utf-8 sequence at byte " + std::to_string(at);
}

Result<util::HttpClient> download_client(std::chrono::milliseconds limit) {
    util::HttpOptions options;
    options.policy = util::TransportPolicy::https_only_except_loopback;
    options.total_timeout = limit;
    auto client = util::HttpClient::create(options);
    if (!client) return std::unexpected("download failed: " + client_text(client.error()));
    return client;
}

std::string status_failure(long status) {
    std::string message = "download failed with HTTP " + std::to_string(status);
    if (auto phrase = reason_phrase(status); !phrase.empty()) message += " " + std::string(phrase);
    return message;
}

std::optional<std::string> checksum_problem(std::string_view computed, std::string_view expected) {
    bool same = expected.size() == computed.size() &&
                std::equal(expected.begin(), expected.end(), computed.begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (same) return std::nullopt;
    return "checksum verification failed (expected " + std::string(expected) + ", got " + std::string(computed) + ")";
}

}  // namespace

std::chrono::milliseconds archive_download_limit() {
    return seconds_setting("DOWNLOAD_TIMEOUT_SECONDS", 900);
}

Result<std::string> http_get_bytes(std::string_view url) {
    return http_get_bytes(url, std::chrono::seconds(30));
}

Result<std::string> http_get_bytes(std::string_view url, std::chrono::milliseconds limit) {
    auto client = download_client(limit);
    if (!client) return std::unexpected(client.error());
    auto response = client->get(url);
    if (!response) return std::unexpected("download failed: " + client_text(response.error()));
    if (!response->ok()) return std::unexpected(status_failure(response->status));
    return std::move(response->body);
}

Status download_verified(std::string_view url, std::filesystem::path const& path, std::string_view expected_sha256,
                         std::chrono::milliseconds limit) {
    auto client = download_client(limit);
    if (!client) return std::unexpected(client.error());
    auto check = [&](util::DownloadOutcome const& outcome) -> Status {
        if (outcome.status < 200 || outcome.status >= 300) return std::unexpected(status_failure(outcome.status));
        if (auto problem = checksum_problem(outcome.sha256_hex, expected_sha256)) return std::unexpected(*problem);
        return {};
    };
    auto done = client->download_to_file(url, path, {}, check);
    if (!done) return std::unexpected(done.error());
    return {};
}

Result<std::string> http_get_text(std::string_view url) {
    auto bytes = http_get_bytes(url);
    if (!bytes) return bytes;
    if (auto problem = utf8_problem(*bytes)) return std::unexpected("download was not UTF-8: " + *problem);
    return bytes;
}

Status verify_sha256(std::string_view bytes, std::string_view expected) {
    if (auto problem = checksum_problem(util::sha256_hex(bytes), expected)) return std::unexpected(*problem);
    return {};
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 418:
            return "I'm a teapot";
        case 422:
            return "Unprocessable Entity";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

}  // namespace setup
