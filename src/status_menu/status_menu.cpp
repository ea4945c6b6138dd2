#include "status_menu/status_menu.hpp"

#include <cstdio>

namespace status_menu {
namespace {

constexpr std::string_view job_item_prefix = "tray:job:";

shell::TraySpec tray_spec(shell::App const& app, std::vector<shell::TrayItem> menu, std::size_t active_jobs) {
    return shell::TraySpec{.id = tray_id,
                           .icon = app.context().default_window_icon,
                           .tooltip = tooltip_for(active_jobs),
                           .title = active_jobs > 0 ? std::optional(std::to_string(active_jobs)) : std::nullopt,
                           .menu = std::move(menu)};
}

shell::TrayItem separator() {
    return {.id = "", .label = "", .enabled = false, .separator = true};
}

}  // namespace

std::vector<shell::TrayItem> build_menu(std::vector<JobInfo> const& jobs) {
    std::vector<shell::TrayItem> menu{
        {.id = "tray:open", .label = "Open Zandrel"},
        {.id = "tray:check-updates", .label = "Check for updates"},
        separator(),
        {.id = "tray:recent-header", .label = "Recent jobs", .enabled = false},
    };
    if (jobs.empty()) menu.push_back({.id = "tray:no-jobs", .label = "No recent jobs", .enabled = false});
    for (auto const& job : jobs) {
        auto id = job.is_object() && job.contains("id") && job["id"].is_string() ? job["id"].get<std::string>() : "";
        menu.push_back({.id = std::string(job_item_prefix) + id, .label = job_label(job)});
    }
    menu.push_back(separator());
    menu.push_back({.id = "tray:quit", .label = "Quit"});
    return menu;
}

Status install(shell::App const& app) {
    if (auto created = app.set_tray(tray_spec(app, build_menu({}), 0)); !created) return created;
    if (auto state = app.state<StatusMenuState>()) {
        std::lock_guard lock(state->tray_mutex);
        state->tray_id = tray_id;
    }
    return {};
}

void record_job(shell::App const& app, JobInfo const& job) {
    auto state = app.state<StatusMenuState>();
    if (!state) return;
    auto place = [](std::string const& id, JobInfo const& record) {
        return RecentKey{.inactive = !is_active(record), .seq = seq_of(record), .id = id};
    };
    std::size_t active = 0;
    std::vector<JobInfo> recent;
    std::uint64_t snapshot = 0;
    {
        std::lock_guard lock(state->jobs_mutex);
        auto id = job.is_object() && job.contains("id") && job["id"].is_string() ? job["id"].get<std::string>() : "";
        if (auto old = state->jobs.find(id); old != state->jobs.end()) {
            state->recent.erase(place(id, old->second));
            if (is_active(old->second)) --state->active_jobs;
        }
        state->jobs[id] = job;
        state->recent.insert(place(id, job));
        if (is_active(job)) ++state->active_jobs;
        active = state->active_jobs;
        for (auto const& key : state->recent) {
            if (recent.size() == recent_job_limit) break;
            recent.push_back(state->jobs.at(key.id));
        }
        snapshot = ++state->snapshots_taken;
    }
    auto menu = build_menu(recent);

    std::lock_guard lock(state->tray_mutex);
    if (!state->tray_id || snapshot <= state->shown_snapshot) return;
    if (auto applied = app.set_tray(tray_spec(app, std::move(menu), active)); !applied)
        std::fprintf(stderr, "failed to refresh Zandrel tray menu: %s\n", applied.error().c_str());
    else
        state->shown_snapshot = snapshot;
}

void handle_menu_event(shell::App const& app, std::string const& item_id) {
    if (item_id == "tray:open") return show_main_window(app);
    if (item_id == "tray:check-updates") {
        show_main_window(app);
        return app.emit("tray:check-updates", nullptr);
    }
    // Quitting goes through the exit handling like every other exit request.
    if (item_id == "tray:quit") return app.request_exit(0);
    if (!item_id.starts_with(job_item_prefix)) return;
    show_main_window(app);
    auto state = app.state<StatusMenuState>();
    if (!state) return;
    std::optional<JobInfo> job;
    {
        std::lock_guard lock(state->jobs_mutex);
        if (auto found = state->jobs.find(item_id.substr(job_item_prefix.size())); found != state->jobs.end())
            job = found->second;
    }
    if (!job) return;
    auto text = [&](char const* key) {
        return job->contains(key) && (*job)[key].is_string() ? (*job)[key].get<std::string>() : std::string();
    };
    app.emit("tray:open-job", nlohmann::ordered_json{{"jobId", text("id")}, {"prospectId", text("prospectId")}});
}

void show_main_window(shell::App const& app) {
    if (!app.has_window("main")) return;
    (void)app.window_action("main", shell::WindowAction::show);
    (void)app.window_action("main", shell::WindowAction::unminimize);
    (void)app.window_action("main", shell::WindowAction::focus);
}

}  // namespace status_menu
