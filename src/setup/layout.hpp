#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The four app-owned tools, always handled in this order.
inline constexpr std::array<std::string_view, 4> tool_ids{"node", "claude", "codex", "ollama"};

// The platform key used in download and folder names (Linux x86-64 builds).
inline constexpr std::string_view platform_key = "linux-x64";

// The system folders that end every child's search path.
inline constexpr std::string_view system_path = "/usr/bin:/bin:/usr/sbin:/sbin";

// Paths under the application data folder. Plain computations: nothing is created,
// nothing is cached. Any thread.
[[nodiscard]] std::filesystem::path toolchain_root();
[[nodiscard]] std::filesystem::path engine_home(std::string_view engine);
[[nodiscard]] std::filesystem::path fallback_home();
// ZDR_NODE_VERSION trimmed and without leading "v", else "22.22.3".
[[nodiscard]] std::string node_version();
[[nodiscard]] std::string node_folder_name();
[[nodiscard]] std::filesystem::path node_install_dir();
[[nodiscard]] std::filesystem::path ollama_install_dir();
[[nodiscard]] std::filesystem::path tool_bin_dir(std::string_view tool);
[[nodiscard]] std::string exe_name(std::string_view tool);

// The path of the tool's executable when it exists as a regular file (links
// followed); nothing for a missing tool or an unknown id. Looks at the disk each call.
[[nodiscard]] std::optional<std::string> resolve_bin(std::string_view tool);

// A path as text; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_text(std::filesystem::path const& path);

}  // namespace setup
