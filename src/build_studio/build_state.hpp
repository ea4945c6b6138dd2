#pragma once

#include "build_studio/event_sink.hpp"
#include "build_studio/group_watch.hpp"
#include "build_studio/job_info.hpp"
#include "build_studio/job_tasks.hpp"
#include "build_studio/journal_writer.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "shell/app.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

inline constexpr std::uint32_t max_concurrency = 100;
inline constexpr char settings_file_name[] = "build-studio-settings.json";
inline constexpr char journal_file_name[] = "build-jobs.json";
inline constexpr char interrupted_error[] = "Zandrel closed while this build was in progress.";
inline constexpr char closing_error[] = "Zandrel is closing, so no build can start now.";
inline constexpr char no_output_root_error[] = "choose a website output folder before launching builds";

// The builder settings, read once from the environment at start.
struct Settings {
    std::string claude_bin = "claude";
    std::string claude_model = "opus";
    std::string permission_mode = "bypassPermissions";
    std::string codex_bin = "codex";
    std::optional<std::string> codex_model;
};

// The build settings as the interface sees them.
struct BuildConfig {
    std::uint32_t concurrency = 3;
    std::string claude_bin;
    std::string claude_model;
    std::string codex_bin;
    std::optional<std::string> output_root;
    std::string website_ai_model;
};
[[nodiscard]] util::Json to_json(BuildConfig const& config);

// The content of the settings file; each key optional.
struct BuildStudioSettings {
    std::optional<std::string> output_root;
    std::optional<std::uint64_t> concurrency;
    std::optional<std::string> website_ai_model;
};

// How long a quit waits, after the journal is written, for the tasks to end.
inline constexpr std::chrono::milliseconds shutdown_task_deadline{5000};

// A job's stop handle, shared by the stop table and the job's task.
struct Stopper {
    runtime::Notify notify;
    std::atomic<bool> stop_requested{false};
};

// Build Studio's shared record. Tasks may hold `jobs_mutex`, `stoppers_mutex`
// and `held_permits_mutex` across waits (each task is a thread of its own);
// the other locks guard a copy or an update only. No two are held together.
struct Inner {
    Settings settings;
    std::filesystem::path repo_root;
    std::filesystem::path settings_path;
    std::filesystem::path journal_path;
    std::shared_ptr<EventSink> sink;
    // The tasks working on this record; shutdown waits for them.
    std::shared_ptr<JobTasks> tasks = std::make_shared<JobTasks>();
    // Raised by shutdown: the tasks' engine runs end and the readers of builder output
    // stop, whatever still holds their pipes open.
    util::StopFlag quitting;

    std::shared_ptr<runtime::Semaphore> job_slots;  // declared first: the permits below go back before it goes
    std::mutex held_permits_mutex;
    std::vector<runtime::Permit> held_permits;  // max_concurrency - concurrency of them
    std::atomic<std::uint32_t> concurrency{3};
    runtime::Notify concurrency_changed;

    std::atomic<std::uint64_t> next_seq{0};  // the largest seq handed out
    std::mutex jobs_mutex;
    std::map<std::string, JobInfo> jobs;
    std::mutex stoppers_mutex;
    std::map<std::string, std::shared_ptr<Stopper>> stoppers;
    std::mutex job_pids_mutex;
    std::map<std::string, std::uint32_t> job_pids;  // each builder leads its own process group
    std::filesystem::path groups_path;              // the same groups, for a start after this process
    bool groups_file_behind = false;                // a change after shutdown began is not in the file yet
    std::unique_ptr<GroupWatch> group_watch;        // ends them should this process die; may be missing

    std::mutex output_root_mutex;
    std::optional<std::filesystem::path> output_root;
    std::mutex website_ai_choice_mutex;
    std::string website_ai_choice = "gemma4";

    // Last: its thread reads the job table, so it ends before anything above goes.
    std::unique_ptr<JournalWriter> journal_writer;
};

struct WebsiteAiStatus;
struct WebsiteAiPullResult;
struct WebsiteAiPullProgress;

// Build Studio's managed state: a cheap handle; every copy sees the same Inner.
class BuildState {
public:
    // Builds the state from the settings file and the journal, reports every job
    // through the sink and starts the two background tasks. Never fails.
    static BuildState create(std::shared_ptr<EventSink> sink, std::uint64_t concurrency,
                             std::filesystem::path repo_root, std::filesystem::path const& app_data, Settings settings);

    [[nodiscard]] Inner& inner() const { return *inner_; }
    [[nodiscard]] std::filesystem::path const& repo_root() const { return inner_->repo_root; }

    [[nodiscard]] BuildConfig config() const;
    [[nodiscard]] Result<BuildConfig> set_concurrency(std::uint64_t value) const;
    [[nodiscard]] Result<BuildConfig> set_output_root(std::string_view path) const;
    // The stored folder, checked again (created, outside the repository, writable).
    [[nodiscard]] Result<std::filesystem::path> current_output_root() const;
    // Main thread at quit; blocks for the job table.
    [[nodiscard]] std::size_t active_job_count_blocking() const;
    // Main thread at quit: no more slots, open jobs interrupted and journaled,
    // every builder's process group killed, the engine runs of the tasks ended.
    // Reports nothing. Returns once every task of the state has ended (see JobTasks),
    // so nothing of Build Studio runs on while the process ends, or once
    // `shutdown_task_deadline` has passed after the journal was written.
    void shutdown() const;

    // The selected website AI choice id.
    [[nodiscard]] std::string website_ai_model() const;
    [[nodiscard]] Result<BuildConfig> set_website_ai_model(std::string_view model) const;
    // Blocking; never fails.
    [[nodiscard]] WebsiteAiStatus website_ai_status() const;
    // Blocking for the whole download; `progress` runs on the calling thread.
    [[nodiscard]] Result<WebsiteAiPullResult> pull_website_ai_model(
        std::string_view model, std::function<void(WebsiteAiPullProgress const&)> const& progress) const;

private:
    explicit BuildState(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<Inner> inner_;
};

// Start-up: the application data folder, legacy files, the model store move,
// concurrency and builder settings from the environment, the default output
// folder on first start. Dropping the last copy of the returned pointer shuts
// the state down.
[[nodiscard]] std::shared_ptr<BuildState> make_state(shell::App const& app, std::filesystem::path const& repo_root);

// The builder settings from ZANDREL_<name>, else ORV_<name>, else the default.
[[nodiscard]] Settings settings_from_environment();
// The concurrency from ZANDREL_BUILD_CONCURRENCY / ORV_BUILD_CONCURRENCY, else the
// settings file's (clamped), else 3.
[[nodiscard]] std::uint64_t startup_concurrency(std::filesystem::path const& settings_path);

[[nodiscard]] Result<std::filesystem::path> ensure_output_root(std::filesystem::path const& repo_root,
                                                               std::string_view folder);
// Absolute as it is; relative joined to the repository root.
[[nodiscard]] std::filesystem::path resolve_repo_path(std::filesystem::path const& repo_root, std::string_view text);

// Copies of the job table's records, seq ascending.
[[nodiscard]] std::vector<JobInfo> sorted_by_seq(std::map<std::string, JobInfo> const& jobs);
// Replaces the journal with `jobs` as one step. A failure goes to standard error and
// comes back as the system's error; the old journal then stays as it was.
[[nodiscard]] Status save_journal(std::filesystem::path const& journal_path, std::vector<JobInfo> const& jobs);
// The caller holds `jobs_mutex` and has changed the table to start jobs: on return the
// journal holds the table, or the refusal comes back (naming the folder and the system's
// error, or that shutdown began) and the caller puts the table back as it was.
[[nodiscard]] Status record_jobs(Inner& inner);
[[nodiscard]] BuildStudioSettings load_settings(std::filesystem::path const& path);
[[nodiscard]] Status save_settings(std::filesystem::path const& path, BuildStudioSettings const& settings);
// Runs `change` on the file's current content and writes it back, under the one
// process-wide lock of the settings file.
[[nodiscard]] Status update_settings(std::filesystem::path const& path,
                                     std::function<void(BuildStudioSettings&)> const& change);
void migrate_legacy_state_file(std::filesystem::path const& repo_root, std::filesystem::path const& app_data,
                               std::string_view name);
[[nodiscard]] std::filesystem::path app_data_root();

// "gemma4" for the accepted spellings, nothing otherwise.
[[nodiscard]] std::optional<std::string> normalize_website_ai_model(std::string_view text);

}  // namespace build
