#include "app/capability.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace app {
namespace {

struct GroupCommands {
    std::string_view group;
    std::initializer_list<std::string_view> commands;
};

// The "default" sets of the core groups, plus the single permissions granted
// beside them (window dragging, two dialogs, the opener, process and updater).
GroupCommands const granted_commands[] = {
    {"app",
     {"framework_version", "bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "start_dragging",
      "theme",
      "title"}},
    {"dialog", {"message", "open"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"process", {"exit", "restart"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

constexpr std::string_view opener_allowed_urls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

Result<shell::Authority> build_authority() {
    auto main_window = shell::Glob::parse("main");
    if (!main_window) return std::unexpected(main_window.error());

    shell::Authority authority;
    for (auto const& entry : granted_commands) {
        for (auto command : entry.commands) {
            shell::Grant grant{.windows = {*main_window},
                               .webviews = {},
                               .context = {.kind = shell::Origin::Kind::local, .remote_url = std::nullopt},
                               .scope_key = std::nullopt};
            std::string name = "plugin:" + std::string(entry.group) + "|" + std::string(command);
            authority.granted[name].push_back(std::move(grant));
        }
    }

    shell::Scope opener;
    for (auto url : opener_allowed_urls) opener.allow.push_back({{"url", url}});
    authority.extension_scopes.emplace("opener", std::move(opener));
    return authority;
}

}  // namespace app
