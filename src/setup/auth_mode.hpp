#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <string_view>

namespace setup {

// <data>/engines/<engine>/auth-mode.txt; creates the engine home first (its error is
// the system's text). Any thread.
[[nodiscard]] Result<std::filesystem::path> auth_mode_path(std::string_view engine);

// True for api_key mode: the file's trimmed text is exactly "api_key". A missing file,
// a read failure, other content or an unknown engine mean subscription mode.
[[nodiscard]] bool read_auth_mode(std::string_view engine);

// The command: engine "claude" or "codex", mode "subscription" or "api_key" after
// trimming ("unknown auth mode: " + the mode as passed); writes the mode word.
[[nodiscard]] Status set_engine_auth_mode(std::string_view engine, std::string_view mode);

}  // namespace setup
