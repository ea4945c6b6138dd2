#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The repository root as the commands see it: the engine scripts' folder,
// else the working folder, else the empty path.
[[nodiscard]] std::filesystem::path repo_root_or_cwd(shell::App const& app);

// Joins with one "/" unless the folder is empty or already ends with one.
[[nodiscard]] std::string join_path(std::string const& folder, std::string_view name);

// {buildSettings, dbPath, repoRoot, sitesDir}, keys in that order. Never fails.
[[nodiscard]] shell::Json app_paths(shell::App const& app);

// Hands an http(s), tel: or mailto: address to the system opener.
[[nodiscard]] Status open_external(std::string const& url);

}  // namespace app
