#include "auth/loopback.hpp"

#include "util/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace auth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t request_capacity = 2048;
constexpr std::chrono::milliseconds poll_step{100};

constexpr char not_found_page[] = "Not found";
constexpr char waiting_page[] = "Waiting...";
constexpr char failed_page[] = "Sign-in failed. You can close this window.";
constexpr char mismatch_page[] = "State mismatch. You can close this window.";
constexpr char signed_in_page[] = "Signed in. You can close this window and return to Zandrel.";

std::string system_error() {
    return util::system_error_text(errno);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lenient on purpose: a "%" without two hex digits stays as it is, and "+"
// stays "+", so a code holding either arrives unchanged.
std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool is_utf8(std::string const& text) {
    return util::sanitize_utf8(text) == text;
}

// The query's pairs; the last of a repeated name wins.
std::map<std::string, std::string> query_pairs(std::string_view query) {
    std::map<std::string, std::string> pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        auto name = percent_decode_lenient(piece.substr(0, equals));
        auto value = percent_decode_lenient(piece.substr(equals + 1));
        if (!is_utf8(name) || !is_utf8(value)) continue;
        pairs[std::move(name)] = std::move(value);
    }
    return pairs;
}

std::vector<std::string_view> whitespace_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

std::chrono::milliseconds until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool wait_readable(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Reads the request head (up to its blank line, or the capacity), within `limit`.
// A read failure counts as the bytes read so far.
std::string read_request(int connection, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::string bytes;
    char buffer[request_capacity];
    while (bytes.size() < request_capacity && bytes.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(connection, until(deadline))) break;
        auto got = ::recv(connection, buffer, request_capacity - bytes.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Takes what the browser still sends after the head, so that closing does not
// reset the connection before the page arrives.
void drain(int connection) {
    char buffer[4096];
    for (int round = 0; round < 16; ++round) {
        auto got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) return;
    }
}

}  // namespace

Result<Loopback> bind_loopback() {
    util::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return std::unexpected(system_error());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(system_error());
    if (::listen(listener.get(), 16) != 0) return std::unexpected(system_error());
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(system_error());
    Loopback loopback;
    loopback.listener = std::move(listener);
    loopback.port = ntohs(address.sin_port);
    loopback.redirect_uri = "http://127.0.0.1:" + std::to_string(loopback.port) + "/callback";
    return loopback;
}

CallbackAnswer answer_callback(std::string_view request, std::string_view expected_state) {
    using Outcome = CallbackAnswer::Outcome;
    auto line = request.substr(0, request.find('\n'));
    auto tokens = whitespace_tokens(line);
    if (tokens.size() < 2 || tokens[0] != "GET") return {Outcome::keep_waiting, not_found_page, {}};
    auto target = tokens[1];
    auto question = target.find('?');
    if (target.substr(0, question) != "/callback") return {Outcome::keep_waiting, not_found_page, {}};

    auto pairs = query_pairs(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    auto state = pairs.find("state");
    bool state_matches = state != pairs.end() && state->second == expected_state;
    if (auto error = pairs.find("error"); error != pairs.end()) {
        if (!state_matches) return {Outcome::stray_state, mismatch_page, {}};
        return {Outcome::failed, failed_page, "authorization error: " + error->second};
    }
    auto code = pairs.find("code");
    if (code == pairs.end() || state == pairs.end()) return {Outcome::keep_waiting, waiting_page, {}};
    if (!state_matches) return {Outcome::stray_state, mismatch_page, {}};
    return {Outcome::code, signed_in_page, code->second};
}

Result<std::string> wait_for_code(Loopback& loopback, std::string_view expected_state, WaitOptions const& options) {
    int listener = loopback.listener.get();
    if (auto switched = util::set_blocking(listener, util::Blocking::non_blocking); !switched)
        return std::unexpected(switched.error());
    auto deadline = Clock::now() + options.limit;
    bool saw_stray_state = false;
    auto expired = [&]() -> std::string { return saw_stray_state ? state_mismatch_message : timed_out_message; };

    while (true) {
        if (options.abandon) {
            if (auto reason = options.abandon()) return std::unexpected(std::move(*reason));
        }
        util::Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error != EAGAIN && error != EWOULDBLOCK) return std::unexpected(util::system_error_text(error));
            auto left = until(deadline);
            if (left.count() == 0) return std::unexpected(expired());
            wait_readable(listener, std::min(left, poll_step));
            continue;
        }
        // A silent connection may not stretch the wait past its deadline.
        auto request = read_request(connection.get(), std::min(options.read_limit, until(deadline)));
        auto answer = answer_callback(util::sanitize_utf8(request), expected_state);
        write_http(connection.get(), answer.body);
        ::shutdown(connection.get(), SHUT_WR);
        drain(connection.get());
        switch (answer.outcome) {
            case CallbackAnswer::Outcome::code:
                return std::move(answer.value);
            case CallbackAnswer::Outcome::failed:
                return std::unexpected(std::move(answer.value));
            case CallbackAnswer::Outcome::stray_state:
                saw_stray_state = true;
                break;
            case CallbackAnswer::Outcome::keep_waiting:
                break;
        }
        if (until(deadline).count() == 0) return std::unexpected(expired());
    }
}

void write_http(int connection, std::string_view body) {
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + std::string(body);
    std::string_view rest = reply;
    while (!rest.empty()) {
        auto sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace auth
