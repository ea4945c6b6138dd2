#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The version line chosen from a tool's "--version" output (standard output followed
// directly by standard error): the first line holding "version" in any case, which
// gives its version token when it has one, else the first non-empty line.
[[nodiscard]] std::optional<std::string> version_line(std::string_view output);

// The first word that, stripped of characters other than ASCII letters, digits, ".",
// "-" and "_" at both ends and of leading lower-case "v", begins with a digit and
// holds a ".".
[[nodiscard]] std::optional<std::string> extract_version_token(std::string_view text);

// Runs `executable --version` with the application's environment under a time limit.
// The error says why there is no answer (could not start, did not answer in time).
[[nodiscard]] Result<std::optional<std::string>> read_tool_version(std::filesystem::path const& executable);

// The version line, or nothing when the tool could not be started, did not answer in
// time or printed nothing.
[[nodiscard]] std::optional<std::string> tool_version(std::filesystem::path const& executable);

// The installed tool's version token, or its whole version line when it has no token.
[[nodiscard]] std::optional<std::string> tool_version_token(std::string_view tool);

// The last line that is not blank, trimmed.
[[nodiscard]] std::optional<std::string> last_nonempty_line(std::string_view text);

}  // namespace setup
