#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <string_view>

namespace shell {

// The file that marks a folder as an application folder of its own, one that an
// update may replace whole. Release archives carry it, and so does the folder the
// build puts the executable in; a program that runs from any other folder (a system
// folder, a build tree) never replaces it.
inline constexpr std::string_view app_folder_marker = ".zandrel-app-folder";

// The installed application folder of `executable`: the folder that holds it, when
// that folder carries the marker.
[[nodiscard]] Result<std::filesystem::path> installed_app_folder(std::filesystem::path const& executable);

// Checks the whole archive against the feed's signature and the configured public key,
// both Base64 of minisign's text. Touches nothing on disk.
[[nodiscard]] Status verify_update(std::string_view archive, std::string_view signature_base64,
                                   std::string_view public_key_base64);

// Puts the application folder inside `archive` (its one top folder, which must hold
// `executable_name` and the marker) in the place of `app_folder`: unpacks it into a
// fresh temporary folder beside `app_folder`, moves the installed folder aside, moves
// the new one in, then removes the old one. Any failure leaves `app_folder` as it was;
// one of the moves fails with "Failed to move the new app into place". Blocks.
[[nodiscard]] Status install_app_folder(std::string_view archive, std::filesystem::path const& app_folder,
                                        std::string_view executable_name);

}  // namespace shell
