/*
 * Works out which base address each vendor's downloads come from and whether a version string may
 * become part of an address or a file name. The four address functions share one helper, so each
 * call reads its setting afresh and falls back to the built-in address.
 */
#include "setup/endpoints.hpp"

#include "util/settings.hpp"

#include <algorithm>

namespace setup {
namespace {

std::string base(std::string_view name, std::string_view fallback) {
    // All trailing slashes go, not just one, so a caller can append "/path" without doubling the
    // separator.
    auto value = util::setting_or(name, fallback);
    while (value.ends_with('/')) value.pop_back();
    return value;
}

}  // namespace

std::string node_dist_base() {
    return base("NODE_DIST_URL", "https://nodejs.org");
}

std::string claude_releases_base() {
    return base("CLAUDE_RELEASES_URL",
                "https://storage.googleapis.com/claude-code-dist-86c565f3-f756-42ad-8dfa-d59b1c096819/"
                "claude-code-releases");
}

std::string codex_install_base() {
    return base("CODEX_INSTALL_URL", "https://chatgpt.com");
}

std::string ollama_releases_base() {
    return base("OLLAMA_RELEASES_API", "https://api.github.com");
}

bool is_safe_version(std::string_view version) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '+' || c == '_';
    };
    if (version.empty() || version.size() > 128 || !std::ranges::all_of(version, allowed)) return false;
    if (version.front() == '.' || version.front() == '-' || version.front() == '+' || version.front() == '_')
        return false;
    return version.find("..") == std::string_view::npos;
}

}  // namespace setup
