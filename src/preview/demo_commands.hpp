#pragma once

#include "preview/demo_server_state.hpp"
#include "shell/app.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace preview {

// The most of a preview image that is read; a larger one previews as none.
inline constexpr std::uint64_t preview_image_limit = std::uint64_t(8) << 20;

// Each takes the repository root (nothing when the engine scripts could not be
// located) and the website output folder (nothing when none is set), inside
// which a demo's folder that is a link must resolve.

// The demo's address on the preview server: its folder is registered there
// (the server starts on first use) and the slug is percent-encoded into the
// path. Refused unless the server would serve the demo's page. Any thread; may
// run the data engine.
[[nodiscard]] Result<std::string> demo_url(std::optional<std::filesystem::path> const& repository,
                                           std::optional<std::filesystem::path> const& output_root,
                                           std::string const& slug, std::optional<std::string> const& static_path,
                                           DemoServerState& server);

// As demo_url, then the address goes to the system opener.
[[nodiscard]] Status open_demo(shell::App const& app, std::optional<std::filesystem::path> const& repository,
                               std::optional<std::filesystem::path> const& output_root, std::string const& slug,
                               std::optional<std::string> const& static_path, DemoServerState& server);

// The demo's preview image as a data URL; nothing when it has none, it cannot be
// read or it is larger than `preview_image_limit`.
[[nodiscard]] Result<std::optional<std::string>> demo_preview(std::optional<std::filesystem::path> const& repository,
                                                              std::optional<std::filesystem::path> const& output_root,
                                                              std::string const& slug,
                                                              std::optional<std::string> const& static_path,
                                                              std::optional<std::string> const& preview_image_path);

}  // namespace preview
