#pragma once

#include "auth/auth_state.hpp"
#include "shell/app.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// Payload of "auth:progress".
struct AuthProgress {
    std::string status;
    std::string message;
};
[[nodiscard]] util::Json to_json(AuthProgress const& progress);
inline constexpr char progress_event[] = "auth:progress";
[[nodiscard]] AuthProgress validated_progress();  // the browser brought a valid code back
[[nodiscard]] AuthProgress complete_progress();   // the session is set

// What one successful sign-in brings.
struct FlowResult {
    std::string access_token;
    std::optional<std::string> refresh_token;
    UserInfo user;
    std::uint64_t expires_at = 0;  // Unix seconds
};

// `count` secure random bytes as unpadded Base64url.
[[nodiscard]] Result<std::string> random_b64url(std::size_t count);

// The PKCE S256 challenge of a verifier.
[[nodiscard]] std::string code_challenge(std::string_view verifier);

// The provider's authorize address with its parameters in the order
// response_type, client_id, redirect_uri, scope, state, code_challenge,
// code_challenge_method; every inserted value percent-encoded.
[[nodiscard]] std::string authorize_url(std::string_view base_url, std::string_view client_id,
                                        std::string_view redirect_uri, std::string_view state,
                                        std::string_view challenge);

// The authorize address of the sign-in in progress, for opening it again.
// Any thread.
void set_pending_sign_in_url(std::optional<std::string> url);
[[nodiscard]] std::optional<std::string> pending_sign_in_url();

// Opens the address with the system opener and waits for it; an opener that
// cannot start or fails is "failed to open browser: " + the cause. Any thread
// but the main one.
[[nodiscard]] Status open_in_browser(shell::App const& app, std::string_view url);

// The whole browser sign-in: PKCE, the loopback listener, the browser, the
// wait for the redirect and the code exchange. Blocks for up to the wait limit
// plus the token request: run it on the blocking pool. `app` serves to open
// the browser and to emit "auth:progress".
[[nodiscard]] Result<FlowResult> run_sign_in_flow(shell::App const& app);

}  // namespace auth
