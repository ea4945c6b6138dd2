#include "status_menu/status_menu_state.hpp"

namespace status_menu {

Status install(shell::App const& app) {
    auto state = app.state<StatusMenuState>();
    if (!state) return std::unexpected(std::string("status menu state is not registered"));
    shell::TraySpec tray{.id = tray_id,
                         .icon = app.context().default_window_icon,
                         .tooltip = "Zandrel",
                         .title = std::nullopt,
                         .menu = {{.id = "open", .label = "Open Zandrel"},
                                  {.id = "separator-quit", .label = "", .separator = true},
                                  {.id = "quit", .label = "Quit"}}};
    if (auto created = app.set_tray(std::move(tray)); !created) return created;
    std::lock_guard lock(state->tray_mutex);
    state->tray_id = tray_id;
    return {};
}

}  // namespace status_menu
