#include "auth/loopback.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Outcome = auth::CallbackAnswer::Outcome;
using namespace std::chrono_literals;

constexpr char expected_state[] = "S";

struct CallbackCase {
    char const* name;
    std::string request;
    Outcome outcome;
    std::string body;
    std::string value;
};

class AnswerCallback : public testing::TestWithParam<CallbackCase> {};

TEST_P(AnswerCallback, AnswersAndDecides) {
    auto const& c = GetParam();
    auto answer = auth::answer_callback(c.request, expected_state);
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.value, c.value);
}

std::string const not_found = "Not found";
std::string const waiting = "Waiting...";
std::string const failed = "Sign-in failed. You can close this window.";
std::string const mismatch = "State mismatch. You can close this window.";
std::string const signed_in = "Signed in. You can close this window and return to Zandrel.";

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerCallback,
    testing::Values(
        CallbackCase{"nothing", "", Outcome::keep_waiting, not_found, ""},
        CallbackCase{"no_target", "GET\r\n\r\n", Outcome::keep_waiting, not_found, ""},
        CallbackCase{"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", Outcome::keep_waiting, not_found, ""},
        CallbackCase{"longer_path", "GET /callbackfoo?code=C&state=S HTTP/1.1\r\n", Outcome::keep_waiting, not_found,
                     ""},
        CallbackCase{"sub_path", "GET /callback/x?code=C&state=S HTTP/1.1\r\n", Outcome::keep_waiting, not_found, ""},
        CallbackCase{"other_prefix", "GET /x/callback?code=C&state=S HTTP/1.1\r\n", Outcome::keep_waiting, not_found,
                     ""},
        CallbackCase{"post", "POST /callback?code=C&state=S HTTP/1.1\r\n", Outcome::keep_waiting, not_found, ""},
        CallbackCase{"lower_case_get", "get /callback?code=C&state=S HTTP/1.1\r\n", Outcome::keep_waiting, not_found,
                     ""},
        CallbackCase{"no_query", "GET /callback HTTP/1.1\r\n", Outcome::keep_waiting, waiting, ""},
        CallbackCase{"empty_query", "GET /callback? HTTP/1.1\r\n", Outcome::keep_waiting, waiting, ""},
        CallbackCase{"code_without_state", "GET /callback?code=abc HTTP/1.1\r\n", Outcome::keep_waiting, waiting, ""},
        CallbackCase{"state_without_code", "GET /callback?state=S HTTP/1.1\r\n", Outcome::keep_waiting, waiting, ""},
        CallbackCase{"code_and_state", "GET /callback?code=C&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                     Outcome::code, signed_in, "C"},
        CallbackCase{"runs_of_whitespace", "GET \t /callback?state=S&code=C   HTTP/1.1\r\n", Outcome::code, signed_in,
                     "C"},
        CallbackCase{"last_repeat_wins", "GET /callback?code=a&code=b&state=S HTTP/1.1\r\n", Outcome::code, signed_in,
                     "b"},
        CallbackCase{"percent_plus", "GET /callback?code=a%2Bb&state=S HTTP/1.1\r\n", Outcome::code, signed_in, "a+b"},
        CallbackCase{"plus_stays", "GET /callback?code=a+b&state=S HTTP/1.1\r\n", Outcome::code, signed_in, "a+b"},
        CallbackCase{"encoded_state", "GET /callback?code=C&%73tate=%53 HTTP/1.1\r\n", Outcome::code, signed_in, "C"},
        CallbackCase{"short_escape_stays", "GET /callback?code=a%2&state=S HTTP/1.1\r\n", Outcome::code, signed_in,
                     "a%2"},
        CallbackCase{"bad_escape_stays", "GET /callback?code=a%zz&state=S HTTP/1.1\r\n", Outcome::code, signed_in,
                     "a%zz"},
        CallbackCase{"piece_without_equals", "GET /callback?flag&code=C&state=S HTTP/1.1\r\n", Outcome::code, signed_in,
                     "C"},
        CallbackCase{"code_not_utf8_is_ignored", "GET /callback?code=%FF&state=S HTTP/1.1\r\n", Outcome::keep_waiting,
                     waiting, ""},
        CallbackCase{"state_differs", "GET /callback?code=C&state=T HTTP/1.1\r\n", Outcome::stray_state, mismatch, ""},
        CallbackCase{"state_differs_by_a_byte", "GET /callback?code=C&state=S%20 HTTP/1.1\r\n", Outcome::stray_state,
                     mismatch, ""},
        CallbackCase{"error_with_state", "GET /callback?state=S&code=C&error=access_denied HTTP/1.1\r\n",
                     Outcome::failed, failed, "authorization error: access_denied"},
        CallbackCase{"empty_error_with_state", "GET /callback?error=&state=S HTTP/1.1\r\n", Outcome::failed, failed,
                     "authorization error: "},
        CallbackCase{"error_with_foreign_state", "GET /callback?error=access_denied&state=T HTTP/1.1\r\n",
                     Outcome::stray_state, mismatch, ""},
        CallbackCase{"error_without_state", "GET /callback?error=access_denied HTTP/1.1\r\n", Outcome::stray_state,
                     mismatch, ""}),
    [](auto const& info) { return std::string(info.param.name); });

// A client connection to the listener.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_to_end(int fd) {
    std::string reply;
    char buffer[1024];
    while (true) {
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply;
}

// Sends one request and returns the whole reply.
std::string round_trip(std::uint16_t port, std::string const& request) {
    int fd = connect_to(port);
    if (fd < 0) return "(no connection)";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto reply = read_to_end(fd);
    ::close(fd);
    return reply;
}

std::string body_of(std::string const& reply) {
    auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "(no head)" : reply.substr(end + 4);
}

std::string get(std::string const& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

struct Waiter {
    // `before_wait` runs once the listener is bound and before the wait begins.
    explicit Waiter(auth::WaitOptions options, std::function<void(std::uint16_t)> const& before_wait = {}) {
        auto bound = auth::bind_loopback();
        if (!bound) throw std::runtime_error(bound.error());
        loopback = std::move(*bound);
        port = loopback.port;
        if (before_wait) before_wait(port);
        result = std::async(std::launch::async,
                            [this, options] { return auth::wait_for_code(loopback, expected_state, options); });
    }
    auth::Loopback loopback;
    std::uint16_t port = 0;
    std::future<Result<std::string>> result;
};

auth::WaitOptions options(std::chrono::milliseconds limit, std::chrono::milliseconds read_limit = 5s) {
    auth::WaitOptions wait;
    wait.limit = limit;
    wait.read_limit = read_limit;
    return wait;
}

TEST(WaitForCode, RepliesNotFoundToOtherPathsWithStatus200AndKeepsWaiting) {
    Waiter waiter(options(60s));
    EXPECT_EQ(round_trip(waiter.port, get("/favicon.ico")),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n"
              "Connection: close\r\n\r\nNot found");
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback"))), "Waiting...");
    EXPECT_EQ(body_of(round_trip(waiter.port, "POST /callback?code=C&state=S HTTP/1.1\r\n\r\n")), "Not found");
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?code=the-code&state=S"))), signed_in);
    auto code = waiter.result.get();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, "the-code");
}

TEST(WaitForCode, AnswersASilentConnectionAfterItsReadLimitAndKeepsWaiting) {
    Waiter waiter(options(60s, 200ms));
    int silent = connect_to(waiter.port);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(body_of(read_to_end(silent)), "Not found");
    ::close(silent);
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?code=C&state=S"))), signed_in);
    EXPECT_EQ(waiter.result.get().value_or("(failed)"), "C");
}

TEST(WaitForCode, AnswersTheRedirectWhileTwentySilentConnectionsStayOpen) {
    // Served one after another, the silent ones would use up the whole wait.
    Waiter waiter(options(60s, 60s));
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(connect_to(waiter.port));
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?code=C&state=S"))), signed_in);
    EXPECT_EQ(waiter.result.get().value_or("(failed)"), "C");
    // They were never answered; the end of the wait closed them.
    for (int fd : silent) {
        EXPECT_EQ(read_to_end(fd), "");
        ::close(fd);
    }
}

TEST(WaitForCode, BeyondSixtyFourOpenConnectionsTheOldestIsAnsweredFirst) {
    Waiter waiter(options(60s, 60s));
    int half_sent = connect_to(waiter.port);
    ASSERT_GE(half_sent, 0);
    // A request line without its blank line: judged on what arrived when it gives way.
    auto line = std::string("GET /callback?code=C&state=T HTTP/1.1\r\n");
    ::send(half_sent, line.data(), line.size(), MSG_NOSIGNAL);
    std::vector<int> silent;
    for (int i = 0; i < 79; ++i) {
        silent.push_back(connect_to(waiter.port));
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?code=C&state=S"))), signed_in);
    EXPECT_EQ(waiter.result.get().value_or("(failed)"), "C");
    EXPECT_EQ(body_of(read_to_end(half_sent)), mismatch);
    ::close(half_sent);
    // 81 connections over a bound of 64: the 17 oldest gave way, the rest were closed.
    for (std::size_t i = 0; i < silent.size(); ++i) {
        EXPECT_EQ(body_of(read_to_end(silent[i])), i < 16 ? "Not found" : "(no head)") << i;
        ::close(silent[i]);
    }
}

TEST(WaitForCode, ReadsARequestThatArrivesInPieces) {
    Waiter waiter(options(60s));
    int fd = connect_to(waiter.port);
    ASSERT_GE(fd, 0);
    std::string first = "GET /callback?co";
    std::string rest = "de=C&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(50ms);
    ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    EXPECT_EQ(body_of(read_to_end(fd)), signed_in);
    ::close(fd);
    EXPECT_EQ(waiter.result.get().value_or("(failed)"), "C");
}

TEST(WaitForCode, AnErrorWithAForeignStateDoesNotEndTheSignIn) {
    Waiter waiter(options(60s));
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?error=access_denied&state=someone-else"))), mismatch);
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?error=access_denied"))), mismatch);
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?code=C&state=S"))), signed_in);
    EXPECT_EQ(waiter.result.get().value_or("(failed)"), "C");
}

TEST(WaitForCode, AnErrorWithTheRightStateEndsTheSignIn) {
    Waiter waiter(options(60s));
    EXPECT_EQ(body_of(round_trip(waiter.port, get("/callback?state=S&code=C&error=access_denied"))), failed);
    auto code = waiter.result.get();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "authorization error: access_denied");
}

TEST(WaitForCode, AForeignStateIsIgnoredAndNamedWhenTheWaitRunsOut) {
    // The request is queued before the wait starts, so it is answered however long
    // a loaded machine takes to start the listener's thread.
    int early = -1;
    Waiter waiter(options(200ms), [&](std::uint16_t port) {
        early = connect_to(port);
        auto request = get("/callback?code=C&state=T");
        ::send(early, request.data(), request.size(), MSG_NOSIGNAL);
    });
    ASSERT_GE(early, 0);
    EXPECT_EQ(body_of(read_to_end(early)), mismatch);
    ::close(early);
    auto code = waiter.result.get();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "oauth state mismatch (possible interception)");
}

TEST(WaitForCode, TimesOutWithoutAnyRequest) {
    Waiter waiter(options(200ms));
    auto code = waiter.result.get();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Sign-in timed out. Click Sign in to try again.");
}

TEST(WaitForCode, TheDeadlineHoldsWhileRequestsKeepArriving) {
    Waiter waiter(options(500ms, 200ms));
    // Silent connections arrive faster than their read limit lets the listener
    // answer them, so one is always waiting when the previous one is done.
    std::atomic<bool> done{false};
    std::atomic<bool> gave_up{false};
    std::thread sender([&] {
        std::deque<int> open;
        auto give_up_at = std::chrono::steady_clock::now() + 60s;
        while (!done) {
            if (std::chrono::steady_clock::now() > give_up_at) {
                gave_up = true;
                break;
            }
            int fd = connect_to(waiter.port);
            if (fd < 0) break;
            open.push_back(fd);
            if (open.size() > 64) {
                ::close(open.front());
                open.pop_front();
            }
            std::this_thread::sleep_for(50ms);
        }
        for (int fd : open) ::close(fd);
    });
    auto code = waiter.result.get();
    done = true;
    waiter.loopback.listener.reset();  // frees a sender blocked on a connection nobody accepts
    sender.join();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Sign-in timed out. Click Sign in to try again.");
    EXPECT_FALSE(gave_up) << "the wait ended only once the requests stopped";
}

TEST(WaitForCode, EndsWhenAskedToAbandon) {
    auto wait = options(60s);
    std::atomic<int> asked{0};
    wait.abandon = [&]() -> std::optional<std::string> {
        if (++asked < 3) return std::nullopt;
        return "failed to open browser: the system opener failed with exit status 3";
    };
    Waiter waiter(wait);
    auto code = waiter.result.get();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "failed to open browser: the system opener failed with exit status 3");
}

}  // namespace
