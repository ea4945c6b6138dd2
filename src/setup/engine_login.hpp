#pragma once

#include "util/json.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct EngineLoginStart {
    std::string login_id;
    std::string engine;
    std::string auth_url;
    bool requires_code = false;
    std::string message;
};

struct EngineLoginPoll {
    bool complete = false;
    bool ok = false;
    std::string message;
};

struct EngineLogoutResult {
    bool ok = true;
    std::string message;
};

[[nodiscard]] util::Json to_json(EngineLoginStart const& start);
[[nodiscard]] util::Json to_json(EngineLoginPoll const& poll);
[[nodiscard]] util::Json to_json(EngineLogoutResult const& result);

// The first https address in a builder's output, terminal colour codes removed, up to
// white space, a quote or an angle bracket, without trailing full stops.
[[nodiscard]] std::optional<std::string> find_sign_in_url(std::string_view output);

// The accepted sign-in prefixes ("https://<vendor host>/"), from the settings
// CLAUDE_SIGNIN_ORIGINS and CODEX_SIGNIN_ORIGINS (comma-separated).
[[nodiscard]] std::vector<std::string> accepted_sign_in_origins(std::string_view engine);
[[nodiscard]] bool sign_in_url_accepted(std::string_view engine, std::string_view url);

// Starts the system opener on the address without waiting for it; fails with
// "failed to open browser: " + why only when the opener cannot be started.
[[nodiscard]] Status open_browser(std::string_view address);

// "<engine>-<milliseconds since 1970>-<random 64-bit hex>".
[[nodiscard]] std::string login_id(std::string_view engine);

// The sign-in commands. A pending sign-in lives until a poll sees its process end, a
// code is submitted, the builder signs out, or it expires (the setting
// LOGIN_PENDING_TIMEOUT_SECONDS; its process is then ended and a poll answers
// finished and failed with "Sign-in expired"). Any thread.
[[nodiscard]] Result<EngineLoginStart> engine_login(std::string_view engine);
[[nodiscard]] Result<EngineLoginPoll> engine_login_poll(std::string_view login_id);
[[nodiscard]] Result<EngineLoginPoll> engine_login_submit_code(std::string_view login_id, std::string_view code);
[[nodiscard]] Result<EngineLogoutResult> engine_logout(std::string_view engine);

// How many sign-ins are pending (for checks of the expiry).
[[nodiscard]] std::size_t pending_login_count();

}  // namespace setup
