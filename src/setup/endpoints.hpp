#pragma once

#include <string>
#include <string_view>

namespace setup {

// Base addresses of the download services, each a setting with the vendor's real
// address as its default; read on every install, without a trailing "/".
[[nodiscard]] std::string node_dist_base();        // NODE_DIST_URL
[[nodiscard]] std::string claude_releases_base();  // CLAUDE_RELEASES_URL
[[nodiscard]] std::string codex_install_base();    // CODEX_INSTALL_URL
[[nodiscard]] std::string ollama_releases_base();  // OLLAMA_RELEASES_API

// A version or release tag that may go into a URL path or a file name: ASCII letters,
// digits, ".", "-", "+" and "_", beginning with a letter or digit, without "..".
[[nodiscard]] bool is_safe_version(std::string_view version);

}  // namespace setup
