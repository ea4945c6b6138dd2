#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// Small text rules shared by the setup module. Any thread.

[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string lower_ascii(std::string_view text);
[[nodiscard]] bool contains_ignoring_case(std::string_view text, std::string_view needle);

// Lines end at a line feed; a carriage return right before it is dropped. Lines are
// not trimmed; a text ending in a line feed has no empty last line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// Splits at runs of Unicode white space; no empty words.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// Byte length of the Unicode white-space character at the start of `text`, or 0.
[[nodiscard]] std::size_t white_space_length(std::string_view text);

// A version setting read from the environment variable `name`: surrounding white
// space removed, then every leading lower-case "v"; unset, invalid UTF-8 or empty
// after that gives nothing.
[[nodiscard]] std::optional<std::string> version_variable(std::string_view name);

// The text with every leading lower-case "v" removed.
[[nodiscard]] std::string_view strip_leading_v(std::string_view text);

}  // namespace setup
