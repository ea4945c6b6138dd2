#pragma once

#include "shell/app.hpp"

#include <filesystem>
#include <optional>

namespace app {

// The repository root: the first of the resource folder, ZANDREL_REPO_DIR,
// ORV_REPO_DIR, and the working folder with its ancestors that holds
// "scripts/prospects.mts"; nothing when none does or the working folder is unreadable.
[[nodiscard]] std::optional<std::filesystem::path> scripts_root(shell::App const& app);

// The folder the application ships its resources in: beside the executable.
[[nodiscard]] std::optional<std::filesystem::path> resource_dir();

}  // namespace app
