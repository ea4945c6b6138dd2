#pragma once

#include "shell/context.hpp"
#include "util/result.hpp"

#include <string_view>

namespace app {

// A version as semver.org 2.0.0 writes it: MAJOR.MINOR.PATCH, then an optional
// "-" pre-release and "+" build metadata, each of dot-separated identifiers.
// The error says what is wrong, quoting the text.
[[nodiscard]] Result<shell::SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace app
