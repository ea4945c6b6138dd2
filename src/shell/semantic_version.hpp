#pragma once

#include "shell/context.hpp"
#include "util/result.hpp"

#include <compare>
#include <string_view>

namespace shell {

// A version as semver.org 2.0.0 writes it: MAJOR.MINOR.PATCH, then an optional
// "-" pre-release and "+" build metadata, each of dot-separated identifiers.
// The error says what is wrong, quoting the text.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Semantic-version order: major, minor and patch as numbers; then a version with a
// pre-release part is lower than the same version without one, and pre-release
// identifiers compare one by one (numeric ones as numbers and below alphanumeric ones,
// a shorter list first when all before agree); then the build metadata, as text.
[[nodiscard]] std::strong_ordering compare_versions(SemanticVersion const& left, SemanticVersion const& right);

}  // namespace shell
