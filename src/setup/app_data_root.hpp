#pragma once

#include <filesystem>

namespace setup {

// The application data folder: the platform's application-support folder
// ($XDG_DATA_HOME, else HOME/.local/share) joined with "app.zandrel.desktop".
[[nodiscard]] std::filesystem::path app_data_root();

}  // namespace setup
