#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// <data>/updates/<tool>-last-check.txt: the Unix time of the last check, in seconds.
[[nodiscard]] std::filesystem::path update_stamp_path(std::string_view tool);

// Whether a stamp's text makes the daily check due at `now` (Unix seconds): due when
// the text is not an unsigned decimal number or at least 86,400 s have passed; a stamp
// in the future counts as just now.
[[nodiscard]] bool stamp_is_due(std::string_view stamp, std::uint64_t now);

// Due when the tool is missing, its stamp unreadable or old enough. Any thread.
[[nodiscard]] bool should_check_update(std::string_view tool);

// Writes the stamp with the current time; failures are ignored.
void record_update_check(std::string_view tool);

// The list without repeats, first occurrences kept in order.
[[nodiscard]] std::vector<std::string> unique_tool_names(std::vector<std::string> const& names);

}  // namespace setup
