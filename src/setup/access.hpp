#pragma once

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

#include <string>
#include <string_view>

namespace setup {

// Whether a builder's own command-line sign-in is active, with a message for the user.
struct SignInCheck {
    bool signed_in = false;
    std::string message;
};

// Each runs the agent's status command once, under a time limit; never fails: a
// missing agent, one that cannot start or does not answer, or unreadable output all
// count as not signed in.
[[nodiscard]] SignInCheck claude_subscription_signed_in(util::StopFlag const* stop = nullptr);
[[nodiscard]] SignInCheck codex_subscription_signed_in(util::StopFlag const* stop = nullptr);

struct EngineAuthStatus {
    std::string engine;
    std::string mode;
    bool subscription_signed_in = false;
    bool api_key_present = false;
    std::string message;
};

[[nodiscard]] util::Json to_json(EngineAuthStatus const& status);

// The command: the mode, the sign-in check (in both modes), the key's presence, and
// "Ready" or what is missing.
[[nodiscard]] Result<EngineAuthStatus> engine_auth_status(std::string_view engine);

// Success when the builder may run: api_key mode needs a stored key that is not blank
// ("Anthropic API key is missing"), subscription mode an active sign-in (the check's
// message otherwise). The sign-in check is ended once `stop` is raised. Any thread.
[[nodiscard]] Status require_engine_auth(std::string_view engine, util::StopFlag const* stop = nullptr);

}  // namespace setup
