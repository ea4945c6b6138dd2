#pragma once

#include "auth/auth_state.hpp"
#include "shell/app.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace auth {

// The five sign-in commands as the dispatcher calls them: the workers of
// session.hpp with their replies as JSON. The first four run on a task of the
// runtime's pool; auth_reopen_sign_in runs on the command executor.
[[nodiscard]] Result<util::Json> auth_sign_in_command(shell::App const& app, AuthState& state);
[[nodiscard]] Result<util::Json> auth_status_command(AuthState& state);  // UserInfo or null
[[nodiscard]] Result<util::Json> auth_sign_out_command(AuthState& state);
[[nodiscard]] Result<util::Json> auth_token_command(AuthState& state);  // the access token as a string
[[nodiscard]] Result<util::Json> auth_reopen_sign_in_command(shell::App const& app);

}  // namespace auth
