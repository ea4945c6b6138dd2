#pragma once

#include "util/fd.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// The one-shot redirect listener on 127.0.0.1 at a port the system picks.
struct Loopback {
    util::Fd listener;
    std::uint16_t port = 0;
    std::string redirect_uri;  // "http://127.0.0.1:<port>/callback"
};

[[nodiscard]] Result<Loopback> bind_loopback();

// How one request to the listener was answered.
struct CallbackAnswer {
    enum class Outcome {
        keep_waiting,
        stray_state,  // a code or error for another sign-in: ignored, but remembered
        code,
        failed,
    };
    Outcome outcome = Outcome::keep_waiting;
    std::string body;   // the page the browser shows
    std::string value;  // the code, or the failure message
};

// Judges one request's bytes against the state this sign-in sent. Only a GET
// of exactly "/callback" counts, and only a matching state may end the wait,
// so a stray local request can neither finish nor abort a sign-in.
[[nodiscard]] CallbackAnswer answer_callback(std::string_view request, std::string_view expected_state);

struct WaitOptions {
    std::chrono::milliseconds limit{90'000};
    // How long one connection may take to send its request head.
    std::chrono::milliseconds read_limit{5'000};
    // Asked between polls; a message ends the wait with it (a browser opener
    // that failed, say).
    std::function<std::optional<std::string>()> abandon;
};

inline constexpr char timed_out_message[] = "Sign-in timed out. Click Sign in to try again.";
inline constexpr char state_mismatch_message[] = "oauth state mismatch (possible interception)";

// Serves connections side by side (up to a bound; beyond it the oldest is
// answered with what it sent so far), each within its own read limit, until the
// browser brings the code back. The deadline holds however many requests arrive;
// when it passes after a request with a foreign state, that is the failure, else
// the time-out. Connections still open then are closed unanswered.
[[nodiscard]] Result<std::string> wait_for_code(Loopback& loopback, std::string_view expected_state,
                                                WaitOptions const& options);

// One "200 OK" text/html reply with Content-Length and Connection: close.
// Write failures are ignored: the browser may already be gone.
void write_http(int connection, std::string_view body);

}  // namespace auth
