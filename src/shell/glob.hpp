#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace shell {

// A label or URL pattern: "*" stands for any run of characters ("/" included),
// everything else matches itself, case-sensitively.
class Glob {
public:
    [[nodiscard]] static Result<Glob> parse(std::string_view pattern);

    [[nodiscard]] bool matches(std::string_view text) const;
    [[nodiscard]] std::string const& pattern() const { return pattern_; }

private:
    explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
    std::string pattern_;
};

}  // namespace shell
