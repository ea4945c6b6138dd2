#pragma once

#include "util/result.hpp"
#include "util/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// What the identity provider's token endpoint answers.
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::uint64_t> expires_in;  // seconds
    std::optional<std::string> id_token;
};

// Reads a token endpoint's JSON body. A key given twice, a missing access_token
// or a value of the wrong type makes the whole reply unreadable. The error text
// never quotes the body, since a half-readable body may hold a token.
[[nodiscard]] Result<TokenResponse> parse_token_response(std::string_view body);

// POSTs the form fields, in order, to the provider's "/oauth/token" with a
// fresh client. Blocking; any thread but the main one.
[[nodiscard]] Result<TokenResponse> post_token(util::QueryPairs const& form);

// The authorization code grant with the PKCE verifier. Blocking.
[[nodiscard]] Result<TokenResponse> exchange_code(std::string_view code, std::string_view redirect_uri,
                                                  std::string_view code_verifier);

// The refresh token grant. Blocking.
[[nodiscard]] Result<TokenResponse> refresh_access_token(std::string_view refresh_token);

// `now` plus `expires_in`, or plus an hour when the reply names no lifetime.
[[nodiscard]] std::uint64_t expiry_from(std::optional<std::uint64_t> expires_in, std::uint64_t now);

// The current time in whole Unix seconds; 0 before 1970.
[[nodiscard]] std::uint64_t unix_now();

}  // namespace auth
