#pragma once

#include "preview/demo_server_state.hpp"
#include "shell/app.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace preview {

// Each takes the repository root (nothing when the engine scripts could not be located).

// The demo's address on the preview server: its folder is registered there
// (the server starts on first use) and the slug is percent-encoded into the
// path. Any thread; may run the data engine.
[[nodiscard]] Result<std::string> demo_url(std::optional<std::filesystem::path> const& repository,
                                           std::string const& slug, std::optional<std::string> const& static_path,
                                           DemoServerState& server);

// As demo_url, then the address goes to the system opener.
[[nodiscard]] Status open_demo(shell::App const& app, std::optional<std::filesystem::path> const& repository,
                               std::string const& slug, std::optional<std::string> const& static_path,
                               DemoServerState& server);

// The demo's preview image as a data URL; nothing when it has none or it cannot be read.
[[nodiscard]] Result<std::optional<std::string>> demo_preview(std::optional<std::filesystem::path> const& repository,
                                                              std::string const& slug,
                                                              std::optional<std::string> const& static_path,
                                                              std::optional<std::string> const& preview_image_path);

}  // namespace preview
