#pragma once

#include <string>
#include <string_view>

namespace util {

// The text in double quotes as a string literal shows it, for messages: quotes and
// backslashes get a backslash, tab, carriage return, line feed and NUL their short
// escapes, other control characters (C0, DEL and the UTF-8 encoded C1 range)
// "\u{hex}". Any thread.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace util
