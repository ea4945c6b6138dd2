#pragma once

#include "browser/browser_menu_item.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// The scheme the tab menu's page navigates to to report what the user did.
inline constexpr std::string_view tab_menu_scheme = "zandrel-tab-menu";

// The text with & < > " ' written as character references. Any thread.
[[nodiscard]] std::string escape_html(std::string_view text);

// The tab menu's page, one row per item in order, as a data URL. Any thread.
[[nodiscard]] Result<std::string> tab_menu_url(std::vector<BrowserMenuItem> const& items);

// The menu action a navigation of the menu page reports ({action, id}, the id
// null when none was sent), or nothing for an address of any other scheme.
[[nodiscard]] std::optional<util::Json> tab_menu_action(std::string_view url);

}  // namespace browser
