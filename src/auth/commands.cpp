#include "auth/commands.hpp"

#include "auth/id_token.hpp"
#include "auth/session.hpp"

namespace auth {

Result<util::Json> auth_sign_in_command(shell::App const& app, AuthState& state) {
    auto user = auth_sign_in(app, state);
    if (!user) return std::unexpected(user.error());
    return to_json(*user);
}

Result<util::Json> auth_status_command(AuthState& state) {
    auto user = auth_status(state);
    if (!user) return std::unexpected(user.error());
    if (!*user) return util::Json(nullptr);
    return to_json(**user);
}

Result<util::Json> auth_sign_out_command(AuthState& state) {
    if (auto signed_out = auth_sign_out(state); !signed_out) return std::unexpected(signed_out.error());
    return util::Json(nullptr);
}

Result<util::Json> auth_token_command(AuthState& state) {
    auto token = auth_token(state);
    if (!token) return std::unexpected(token.error());
    return util::Json(*token);
}

Result<util::Json> auth_reopen_sign_in_command(shell::App const& app) {
    if (auto opened = auth_reopen_sign_in(app); !opened) return std::unexpected(opened.error());
    return util::Json(nullptr);
}

}  // namespace auth
