#pragma once

#include "util/result.hpp"

#include <filesystem>

namespace setup {

// Sets the permission bits to 0755.
[[nodiscard]] Status make_executable(std::filesystem::path const& file);

// Removes a tree; a missing one is fine. The error is the file system's text.
[[nodiscard]] Status remove_tree(std::filesystem::path const& path);

// Creates a folder with its parents; the error is the file system's text.
[[nodiscard]] Status make_folders(std::filesystem::path const& path);

}  // namespace setup
