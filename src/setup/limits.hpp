#pragma once

#include <chrono>
#include <string_view>

namespace setup {

// A time limit read from the setting `name` in seconds (decimals allowed); unset,
// unreadable or not positive gives `fallback_seconds`. Any thread.
[[nodiscard]] std::chrono::milliseconds seconds_setting(std::string_view name, double fallback_seconds);

// How long a tool may take to answer "--version".
[[nodiscard]] std::chrono::milliseconds version_time_limit();
// How long a builder's status or sign-out run may take.
[[nodiscard]] std::chrono::milliseconds engine_tool_time_limit();
// How long the Codex install script and the Codex update may take.
[[nodiscard]] std::chrono::milliseconds update_time_limit();

}  // namespace setup
