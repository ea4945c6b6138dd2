#pragma once

// Pictures of the application for a person to look at, kept in the artifacts
// folder of the build tree: the page as WebKit draws it, or a window as the X
// server holds it.

#include "e2e/desktop.hpp"
#include "e2e/webdriver.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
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

// The main window's size at start and the smallest it can be made, as the
// application sets them.
struct WindowSize {
    std::string name;
    int width;
    int height;
};
inline WindowSize const default_window_size{"default", 1280, 860};
inline WindowSize const minimum_window_size{"minimum", 960, 640};

// Resizes the main window to `size`, and says whether the page took that size soon.
[[nodiscard]] bool take_window_size(Desktop& desktop, DesktopApp& app, WindowSize const& size);

// Runs `look` with the main window at its default size and then at its
// smallest, once the page has taken each size, and leaves the window at its
// default size.
void at_each_window_size(Desktop& desktop, DesktopApp& app, std::function<void(WindowSize const&)> const& look);

// Keeps the page's picture at both window sizes as `stem` + "-default.png" and
// `stem` + "-minimum.png" (`prepare`, when given, runs at each size first).
void keep_page_pictures_at_each_window_size(Desktop& desktop, DesktopApp& app, std::string const& stem,
                                            std::function<void()> const& prepare = {});

// A rectangle of a picture, in its pixels.
struct Area {
    int x, y, width, height;
};

// The share (0 to 1) of the pixels of `area` of a picture that are exactly `colour` ("#rrggbb").
[[nodiscard]] double colour_share(std::filesystem::path const& picture, Area area, std::string const& colour);

// The share (0 to 1) of the pixels of `area` that differ, beyond a little, between two pictures.
[[nodiscard]] double differing_share(std::filesystem::path const& one, std::filesystem::path const& other, Area area);

// The width and height in a PNG file's header.
[[nodiscard]] std::pair<int, int> png_size(std::filesystem::path const& file);

}  // namespace e2e
