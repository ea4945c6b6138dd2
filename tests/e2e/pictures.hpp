#pragma once

// Pictures of the application for a person to look at, kept in the artifacts
// folder of the build tree: the page as WebKit draws it, or a window as the X
// server holds it.

#include "e2e/desktop.hpp"
#include "e2e/webdriver.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace e2e {

// Keeps the page's picture as `name` (a file name, or a path under the artifacts
// folder) once its transitions have played, and says where.
std::filesystem::path keep_page_picture(WebDriverSession& page, std::filesystem::path const& name);

// Keeps the picture of an X window (the whole screen by default) as `name`, and
// says where: native views (the in-app browser's tabs, the application's own
// dialogs) lie over the page, which the page's own picture leaves out. It waits
// `settle` first for freshly shown views to paint; nothing depends on that.
std::filesystem::path keep_screen_picture(Desktop& desktop, std::filesystem::path const& name,
                                          std::chrono::seconds settle, std::string const& window = "root");

// The width and height in a PNG file's header.
[[nodiscard]] std::pair<int, int> png_size(std::filesystem::path const& file);

}  // namespace e2e
