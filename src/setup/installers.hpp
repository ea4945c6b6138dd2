#pragma once

#include "util/json.hpp"
#include "util/result.hpp"

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

// The four installers: a success message or a failure message. Blocking (downloads,
// an unpacker, an install script); any thread. A failed install leaves the previous
// tool in place and working.
[[nodiscard]] Result<std::string> install_node();
[[nodiscard]] Result<std::string> install_claude();
[[nodiscard]] Result<std::string> install_codex();
[[nodiscard]] Result<std::string> install_ollama();

// Held while a tool's files are replaced (install or update), so an install
// the user asked for never overlaps a preflight's install of the same tool.
[[nodiscard]] std::mutex& install_mutex(std::string_view tool);

// ZDR_CLAUDE_VERSION unless unset or "latest", else the release service's latest text.
[[nodiscard]] Result<std::string> target_claude_version();

// The Ollama runtime's root and executable inside an unpacked archive.
[[nodiscard]] Result<std::pair<std::filesystem::path, std::filesystem::path>> ollama_install_root_from_stage(
    std::filesystem::path const& unpack_folder);

// The installed runtime when present (no download), else the Ollama installer.
[[nodiscard]] Result<std::string> ensure_ollama_runtime();

// The archive assets of the Ollama release for this platform, in the order they are
// taken: releases publish the zstd form now, older ones only the gzip form.
inline constexpr std::array<std::string_view, 2> ollama_asset_names = {"ollama-linux-amd64.tar.zst",
                                                                       "ollama-linux-amd64.tgz"};

struct ToolInstallResult {
    bool ok = false;
    std::string message;
    std::vector<std::string> log;
};

[[nodiscard]] util::Json to_json(ToolInstallResult const& result);

// Runs the installer of "node", "claude", "codex" or "ollama" (exact names); another
// name gives ok false and "unknown tool: " + the name. Never fails.
[[nodiscard]] ToolInstallResult tool_install(std::string_view name);

}  // namespace setup
