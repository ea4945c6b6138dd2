#pragma once

#include "auth/auth_state.hpp"
#include "shell/app.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace auth {

// The workers of the five sign-in commands. All but auth_reopen_sign_in block
// (the credential store, the network) and run on a task of the runtime's
// pool; the flow and the refresh themselves go to the blocking pool.

// Signs in through the browser, keeps the refresh token (or deletes an earlier
// account's one when the provider sent none), sets the session and emits
// "auth:progress" "complete".
[[nodiscard]] Result<UserInfo> auth_sign_in(shell::App const& app, AuthState& state);

// The signed-in user, refreshing first when the session is not fresh (the
// user then comes from the new ID token). Nothing when nobody is signed in.
[[nodiscard]] Result<std::optional<UserInfo>> auth_status(AuthState& state);

// A valid access token, refreshing first when the session is not fresh (the
// user is kept). "not signed in" when no refresh token is stored. What
// `engine_cloud` awaits before every cloud run.
[[nodiscard]] Result<std::string> auth_token(AuthState& state);

// Forgets the session, then deletes the stored refresh token.
[[nodiscard]] Status auth_sign_out(AuthState& state);

// Opens the waiting sign-in's authorize address again, so a closed browser tab
// can still finish the same flow.
[[nodiscard]] Status auth_reopen_sign_in(shell::App const& app);

inline constexpr char not_signed_in_message[] = "not signed in";
inline constexpr char no_sign_in_waiting_message[] = "No sign-in window is waiting. Click Sign in to start again.";

// Fresh while more than 30 seconds remain.
[[nodiscard]] bool is_fresh(ActiveSession const& session, std::uint64_t now);

}  // namespace auth
