#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace status_menu {

// A build job's record as Build Studio reports it (JobInfo); this area reads
// id, seq, prospectId, prospectName and status.
using JobInfo = nlohmann::ordered_json;

// A job's place in the menu: active jobs first, then the highest seq.
struct RecentKey {
    bool inactive = false;
    std::uint64_t seq = 0;
    std::string id;
    bool operator<(RecentKey const& other) const {
        if (inactive != other.inactive) return !inactive;
        if (seq != other.seq) return seq > other.seq;
        return id < other.id;
    }
};

// The status-bar menu's managed state. `tray_mutex` is held while a new menu,
// title and tooltip are applied (waiting for the main thread included);
// `jobs_mutex` never across a wait. The two are never held together.
struct StatusMenuState {
    std::mutex tray_mutex;
    std::optional<std::string> tray_id;  // the installed status-bar item
    // The number of the snapshot the item shows. Reports from several threads take
    // their snapshots in one order but may reach the item in another: an older one
    // arriving last must not replace what a newer one showed.
    std::uint64_t shown_snapshot = 0;

    std::mutex jobs_mutex;
    std::map<std::string, JobInfo> jobs;  // job id -> latest record reported in this run
    // The same jobs in menu order, and how many are active, kept with each report so
    // that a report costs the same however many jobs the history holds.
    std::set<RecentKey> recent;
    std::size_t active_jobs = 0;
    std::uint64_t snapshots_taken = 0;  // numbers each snapshot, in the order taken
};

inline constexpr char tray_id[] = "zandrel-tray";
inline constexpr std::size_t recent_job_limit = 7;

// Main thread, once (the setup hook): creates the status-bar item with the
// empty menu and stores it in StatusMenuState.
[[nodiscard]] Status install(shell::App const& app);

// Any thread: keeps the job's latest record and rebuilds menu, title and
// tooltip. Never fails to its caller; a failure is one line on standard error.
void record_job(shell::App const& app, JobInfo const& job);

// The menu for `jobs`, given in display order.
[[nodiscard]] std::vector<shell::TrayItem> build_menu(std::vector<JobInfo> const& jobs);

// Main thread: the menu's one handler.
void handle_menu_event(shell::App const& app, std::string const& item_id);

// Main thread: shows, unminimises and focuses the window "main", each failure
// ignored; nothing when there is no such window.
void show_main_window(shell::App const& app);

// The parts of a menu entry, exposed for their edge cases.
[[nodiscard]] std::string status_word(std::string_view status);
[[nodiscard]] std::string display_name(std::string_view prospect_name);
[[nodiscard]] std::string job_label(JobInfo const& job);
[[nodiscard]] bool is_active(JobInfo const& job);
// The record's seq, 0 when it has none.
[[nodiscard]] std::uint64_t seq_of(JobInfo const& job);
[[nodiscard]] std::string tooltip_for(std::size_t active_jobs);

}  // namespace status_menu
