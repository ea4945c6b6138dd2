#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/process.hpp"

namespace util {

// A variable of this process's environment; an empty value counts as unset.
[[nodiscard]] std::optional<std::string> env_var(std::string_view name);

// A setting named without its prefix ("OLLAMA_HOST"): ZANDREL_<name> first, then the
// older spelling ORV_<name>; empty values count as unset.
[[nodiscard]] std::optional<std::string> setting(std::string_view name);
[[nodiscard]] std::string setting_or(std::string_view name, std::string_view fallback);

// A time limit setting in whole milliseconds; unset, not a whole number, or not
// above zero gives the fallback.
[[nodiscard]] std::chrono::milliseconds millisecond_setting(std::string_view name, std::chrono::milliseconds fallback);

// This process's environment as it is now (the start for a child's environment).
// Entries without "=" are skipped; of a name given twice the first counts, as getenv does.
[[nodiscard]] Environment environment_snapshot();

}  // namespace util
