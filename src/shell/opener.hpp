#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace shell {

// The system opener: the setting OPENER when it names an absolute path, else
// /usr/bin/xdg-open. Never looked up through PATH.
[[nodiscard]] std::string opener_program();

// Any thread: runs the opener on `target` and waits; a non-zero exit fails.
[[nodiscard]] Status run_opener(std::string_view target);

}  // namespace shell
