#pragma once

#include "browser/browser_menu_item.hpp"
#include "browser/browser_state.hpp"
#include "shell/app.hpp"
#include "util/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr std::string_view navigated_event = "browser:navigated";
inline constexpr std::string_view tab_menu_event = "browser:tab-menu";

// The web-view label of a tab, and of a tab menu.
inline constexpr std::string_view tab_label_prefix = "zandrel-browser-";
inline constexpr std::string_view tab_menu_label_prefix = "zandrel-browser-tab-menu-";

// The in-app browser's tabs: child web views of the main window that show web
// pages and report every change of their address as "browser:navigated", and
// the tab menu: a web view of its own whose choices come back as
// "browser:tab-menu". A tab id that names no web view makes an operation do
// nothing. Any thread but the main one: each waits for the main thread.

[[nodiscard]] Status browser_create_tab(shell::App const& app, BrowserState& state, std::string const& id,
                                        std::string const& url, shell::Rect bounds);
[[nodiscard]] Status browser_activate_tab(shell::App const& app, BrowserState& state, std::string const& id,
                                          shell::Rect bounds);
[[nodiscard]] Status browser_navigate_tab(shell::App const& app, std::string const& id, std::string const& url);
[[nodiscard]] Status browser_back_tab(shell::App const& app, std::string const& id);
[[nodiscard]] Status browser_forward_tab(shell::App const& app, std::string const& id);
[[nodiscard]] Status browser_reload_tab(shell::App const& app, std::string const& id);
[[nodiscard]] Status browser_close_tab(shell::App const& app, BrowserState& state, std::string const& id);
[[nodiscard]] Status browser_close_all(shell::App const& app, BrowserState& state);
[[nodiscard]] Status browser_hide_all(shell::App const& app, BrowserState& state);
[[nodiscard]] Status browser_show_tab_menu(shell::App const& app, BrowserState& state, shell::Rect bounds,
                                           std::vector<BrowserMenuItem> const& items);
[[nodiscard]] Status browser_hide_tab_menu(shell::App const& app, BrowserState& state);

}  // namespace browser
