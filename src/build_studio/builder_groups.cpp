#include "build_studio/builder_groups.hpp"

#include "util/files.hpp"
#include "util/json.hpp"
#include "util/process_table.hpp"

#include <csignal>
#include <optional>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace build {
namespace {

constexpr std::string_view file_prefix = "running-builders-";
constexpr std::string_view file_suffix = ".json";

util::Json process_json(pid_t pid) {
    auto entry = util::process_entry(pid);
    return util::Json{{"pid", pid}, {"startTime", entry ? entry->start_time : 0}};
}

// Caller holds `job_pids_mutex`, so the file follows the table's changes in order.
void write_groups(Inner const& inner) {
    auto groups = util::Json::array();
    for (auto const& [id, leader] : inner.job_pids) groups.push_back(process_json(static_cast<pid_t>(leader)));
    (void)util::write_json_pretty(inner.groups_path,
                                  util::Json{{"owner", process_json(::getpid())}, {"groups", groups}});
}

// After a shutdown began, a task that is not waited for may still get here, while the
// process ends and the services a write needs go: shutdown writes the file instead.
void write_groups_unless_shut_down(Inner& inner) {
    if (inner.job_slots->is_closed())
        inner.groups_file_behind = true;
    else
        write_groups(inner);
}

struct Recorded {
    pid_t pid = 0;
    std::uint64_t start_time = 0;
};

std::optional<Recorded> recorded(util::Json const& value) {
    if (!value.is_object() || !value.contains("pid") || !value.contains("startTime")) return std::nullopt;
    auto const& pid = value["pid"];
    auto const& start = value["startTime"];
    if (!pid.is_number_integer() || !start.is_number_unsigned() || pid.get<std::int64_t>() <= 0) return std::nullopt;
    return Recorded{.pid = pid.get<pid_t>(), .start_time = start.get<std::uint64_t>()};
}

bool still_runs(Recorded const& process) {
    auto entry = util::process_entry(process.pid);
    return entry && entry->start_time == process.start_time && entry->state != 'Z';
}

// Every process of the builder's session that started with it or later: its group
// and helpers that made groups of their own, even once the builder itself is gone.
// A pid that now names a later process means the whole session ended before that
// process started, so nothing is signalled.
void end_group(Recorded const& leader) {
    auto now = util::process_entry(leader.pid);
    if (now && now->start_time != leader.start_time) return;
    // The leader, even unreaped, keeps its group's id from being handed out.
    if (now) ::kill(-leader.pid, SIGKILL);
    for (auto member : util::session_members(leader.pid)) util::kill_if_started_since(member, leader.start_time);
}

}  // namespace

std::filesystem::path groups_file(std::filesystem::path const& app_data) {
    return app_data / (std::string(file_prefix) + std::to_string(::getpid()) + std::string(file_suffix));
}

void track_group(BuildState const& state, std::string const& job_id, pid_t leader) {
    auto& inner = state.inner();
    std::lock_guard lock(inner.job_pids_mutex);
    inner.job_pids[job_id] = static_cast<std::uint32_t>(leader);
    if (inner.group_watch) inner.group_watch->watch(leader);
    write_groups_unless_shut_down(inner);
}

void forget_group(BuildState const& state, std::string const& job_id) {
    auto& inner = state.inner();
    std::lock_guard lock(inner.job_pids_mutex);
    auto found = inner.job_pids.find(job_id);
    if (found == inner.job_pids.end()) return;
    // The watch is told even after a shutdown: it must never signal a reaped leader's pid.
    if (inner.group_watch) inner.group_watch->forget(static_cast<pid_t>(found->second));
    inner.job_pids.erase(found);
    write_groups_unless_shut_down(inner);
}

void rewrite_groups_file(BuildState const& state) {
    auto& inner = state.inner();
    std::lock_guard lock(inner.job_pids_mutex);
    if (!inner.groups_file_behind) return;
    write_groups(inner);
    inner.groups_file_behind = false;
}

void end_leftover_groups(std::filesystem::path const& app_data) {
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(app_data, error)) {
        auto name = entry.path().filename().native();
        if (!name.starts_with(file_prefix) || !name.ends_with(file_suffix)) continue;
        std::optional<util::Json> parsed;
        if (auto text = util::read_file(entry.path()))
            if (auto json = util::parse_json(*text); json && json->is_object()) parsed = std::move(*json);
        if (parsed) {
            // A copy of the application that still runs owns its builders.
            auto owner = recorded(parsed->value("owner", util::Json()));
            if (owner && still_runs(*owner)) continue;
            auto groups = parsed->value("groups", util::Json::array());
            if (groups.is_array())
                for (auto const& group : groups)
                    if (auto leader = recorded(group)) end_group(*leader);
        }
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace build
