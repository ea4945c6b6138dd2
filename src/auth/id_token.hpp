#pragma once

#include "auth/auth_state.hpp"
#include "util/json.hpp"

#include <string_view>

namespace auth {

// The user with no claims: sub "", no email, no name.
[[nodiscard]] UserInfo empty_user();

// {"sub", "email", "name"} in this order; an absent email or name is null.
[[nodiscard]] util::Json to_json(UserInfo const& user);

// The user named by an ID token's payload. The token is read, not verified:
// the user only shows who is signed in, and access rests on the access token.
// Never fails; any problem gives the empty user.
[[nodiscard]] UserInfo decode_id_token(std::string_view id_token);

}  // namespace auth
