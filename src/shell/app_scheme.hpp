#pragma once

#include <string_view>

namespace shell {

// The embedded interface is served under a scheme of the application's own,
// with the loopback host name; no web site can use it.
inline constexpr std::string_view app_scheme = "zandrel";
inline constexpr std::string_view app_origin = "zandrel://localhost";

}  // namespace shell
