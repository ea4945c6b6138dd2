#include "auth/loopback.hpp"

#include "util/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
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
// Connections served at once; enough for a browser's parallel requests and a
// handful of stray local ones.
constexpr std::size_t max_open_requests = 64;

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
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// One accepted connection whose request head is still arriving.
struct OpenRequest {
    util::Fd connection;
    std::string bytes;
    Clock::time_point read_deadline;
};

// Takes what has arrived without waiting. True once the head is complete (its blank
// line, or the capacity), or the peer has closed or failed: nothing more will come.
bool read_available(OpenRequest& request) {
    char buffer[request_capacity];
    while (request.bytes.size() < request_capacity && request.bytes.find("\r\n\r\n") == std::string::npos) {
        auto got = ::recv(request.connection.get(), buffer, request_capacity - request.bytes.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) return true;
        request.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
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

// Judges what the connection sent and answers it; the connection is closed after.
CallbackAnswer answer(OpenRequest& request, std::string_view expected_state) {
    auto judged = answer_callback(util::sanitize_utf8(request.bytes), expected_state);
    write_http(request.connection.get(), judged.body);
    ::shutdown(request.connection.get(), SHUT_WR);
    drain(request.connection.get());
    request.connection.reset();
    return judged;
}

// Sleeps until a connection or bytes arrive, or `limit` passes.
void wait_for_activity(int listener, std::deque<OpenRequest> const& open, std::chrono::milliseconds limit) {
    std::vector<pollfd> entries;
    entries.reserve(open.size() + 1);
    entries.push_back({listener, POLLIN, 0});
    for (auto const& request : open) entries.push_back({request.connection.get(), POLLIN, 0});
    while (::poll(entries.data(), entries.size(), static_cast<int>(limit.count())) < 0 && errno == EINTR) {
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
    // Room for a burst as large as the connections served at once.
    if (::listen(listener.get(), static_cast<int>(max_open_requests)) != 0) return std::unexpected(system_error());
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
    // Served side by side, each against its own read deadline, so that silent local
    // connections cannot hold up the browser's redirect.
    std::deque<OpenRequest> open;
    // Answers one request; a result when it ends the wait.
    auto settle = [&](OpenRequest& request) -> std::optional<Result<std::string>> {
        auto judged = answer(request, expected_state);
        switch (judged.outcome) {
            case CallbackAnswer::Outcome::code:
                return std::move(judged.value);
            case CallbackAnswer::Outcome::failed:
                return std::unexpected(std::move(judged.value));
            case CallbackAnswer::Outcome::stray_state:
                saw_stray_state = true;
                break;
            case CallbackAnswer::Outcome::keep_waiting:
                break;
        }
        return std::nullopt;
    };

    while (true) {
        if (options.abandon) {
            if (auto reason = options.abandon()) return std::unexpected(std::move(*reason));
        }
        // A bounded number per round, so that a flood of connections cannot keep
        // those already taken from being read.
        for (std::size_t taken = 0; taken < max_open_requests; ++taken) {
            // Non-blocking, so that no peer can stall the one thread that serves them all.
            util::Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!connection) {
                int error = errno;
                if (error == EINTR || error == ECONNABORTED) continue;
                if (error == EAGAIN || error == EWOULDBLOCK) break;
                return std::unexpected(util::system_error_text(error));
            }
            // At the bound the oldest gives way: it has had the longest to speak.
            if (open.size() == max_open_requests) {
                (void)read_available(open.front());
                auto ended = settle(open.front());
                open.pop_front();
                if (ended) return std::move(*ended);
            }
            open.push_back({std::move(connection), {}, Clock::now() + options.read_limit});
        }

        auto now = Clock::now();
        auto next_read_deadline = deadline;
        for (auto request = open.begin(); request != open.end();) {
            if (!read_available(*request) && now < request->read_deadline) {
                next_read_deadline = std::min(next_read_deadline, request->read_deadline);
                ++request;
                continue;
            }
            auto ended = settle(*request);
            request = open.erase(request);
            if (ended) return std::move(*ended);
        }
        if (until(deadline).count() == 0) return std::unexpected(expired());
        wait_for_activity(listener, open, std::min({poll_step, until(deadline), until(next_read_deadline)}));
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
