#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace status_menu {

// The status-bar menu's managed state; the two locks are never held together.
struct StatusMenuState {
    std::mutex tray_mutex;
    std::optional<std::string> tray_id;  // set once the status-bar item exists

    std::mutex jobs_mutex;
    std::map<std::string, nlohmann::ordered_json> jobs;  // job id -> job record seen in this run
};

inline constexpr char tray_id[] = "zandrel-tray";

// Creates the status-bar item with the default window icon and its menu, and
// stores it in StatusMenuState.
[[nodiscard]] Status install(shell::App const& app);

}  // namespace status_menu
