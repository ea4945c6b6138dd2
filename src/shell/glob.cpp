#include "shell/glob.hpp"

namespace shell {

Result<Glob> Glob::parse(std::string_view pattern) {
    if (pattern.empty()) return std::unexpected(std::string("invalid glob pattern: the pattern is empty"));
    return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
    // Iterative wildcard match with one backtrack point: linear in practice,
    // never exponential on patterns with several stars.
    std::string_view p = pattern_;
    std::size_t pi = 0, ti = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (ti < text.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ti;
        } else if (pi < p.size() && p[pi] == text[ti]) {
            ++pi;
            ++ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace shell
