#pragma once

#include "util/result.hpp"

#include <filesystem>

namespace setup {

// Puts `staged` in the place of `final_folder` so that a failure never leaves no tool:
// the old folder is moved aside, the new one moved in (on failure the old one comes
// back), and only then is the old one deleted. Errors are the file system's text.
[[nodiscard]] Status replace_dir(std::filesystem::path const& staged, std::filesystem::path const& final_folder);

// Sets the permission bits to 0755.
[[nodiscard]] Status make_executable(std::filesystem::path const& file);

// Removes a tree; a missing one is fine. The error is the file system's text.
[[nodiscard]] Status remove_tree(std::filesystem::path const& path);

// Creates a folder with its parents; the error is the file system's text.
[[nodiscard]] Status make_folders(std::filesystem::path const& path);

}  // namespace setup
