#pragma once

#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace auth {

// The credential store item that keeps the refresh token between runs.
inline constexpr char keychain_service[] = "app.zandrel.desktop.auth";
inline constexpr char keychain_account[] = "clerk-oauth-refresh-token";

// The stored refresh token; any failure of the store counts as none stored.
// Blocking, any thread.
[[nodiscard]] std::optional<std::string> load_refresh_token();
// Creates or replaces the item. Blocking, any thread.
[[nodiscard]] Status store_refresh_token(std::string_view token);
// Deletes the item; a missing one counts as deleted. Blocking, any thread.
[[nodiscard]] Status clear_refresh_token();

}  // namespace auth
