#pragma once

#include "util/result.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

// The system opener: the setting OPENER when it names an absolute path, else
// /usr/bin/xdg-open. Never looked up through PATH.
[[nodiscard]] std::string opener_program();

// How long run_opener waits for the opener, and reveal_items for the file manager: the
// setting OPENER_WAIT_MS, 10 s by default.
[[nodiscard]] std::chrono::milliseconds opener_wait_limit();

// Any thread: runs the opener on `target` and waits for it, at most
// opener_wait_limit(); a non-zero exit within that time fails. An opener still
// running then is left running and counts as started.
[[nodiscard]] Status run_opener(std::string_view target);

}  // namespace shell
