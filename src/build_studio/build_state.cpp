#include "build_studio/build_state.hpp"

#include "build_studio/builder_groups.hpp"
#include "build_studio/builder_skills.hpp"
#include "build_studio/job_runner.hpp"
#include "build_studio/journal_file.hpp"
#include "setup/app_data_root.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"
#include "util/line_reader.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <signal.h>

namespace build {
namespace {

std::uint32_t clamp_concurrency(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, max_concurrency));
}

// An unsigned decimal with an optional leading "+", nothing else, within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ZANDREL_<name>, else ORV_<name>; empty or not valid text counts as unset.
std::optional<std::string> builder_setting(std::string_view name) {
    for (auto prefix : {"ZANDREL_", "ORV_"}) {
        auto value = util::env_var(std::string(prefix) + std::string(name));
        if (value && util::sanitize_utf8(*value) == *value) return value;
    }
    return std::nullopt;
}

// The website AI's models used to live under website-ai/ollama-models.
void move_model_store(std::filesystem::path const& data) {
    std::error_code error;
    auto target = data / "ai-models" / "ollama";
    auto legacy = data / "website-ai" / "ollama-models";
    if (std::filesystem::exists(target, error) || !std::filesystem::is_directory(legacy, error)) return;
    std::filesystem::create_directories(data / "ai-models", error);
    std::filesystem::rename(legacy, target, error);
    if (!error) std::filesystem::remove(data / "website-ai", error);  // only when now empty
}

}  // namespace

util::Json to_json(BuildConfig const& config) {
    return util::Json{{"concurrency", config.concurrency},
                      {"maxConcurrency", max_concurrency},
                      {"claudeBin", config.claude_bin},
                      {"claudeModel", config.claude_model},
                      {"codexBin", config.codex_bin},
                      {"outputRoot", config.output_root ? util::Json(*config.output_root) : util::Json(nullptr)},
                      {"websiteAiModel", config.website_ai_model}};
}

std::optional<std::string> normalize_website_ai_model(std::string_view text) {
    auto lowered = setup::lower_ascii(setup::trim(text));
    for (auto accepted : {"qwen", "gemma", "gemma4", "gemma4:12b-it-q4_k_m"})
        if (lowered == accepted) return "gemma4";
    return std::nullopt;
}

std::filesystem::path app_data_root() {
    return setup::app_data_root();
}

std::vector<JobInfo> sorted_by_seq(std::map<std::string, JobInfo> const& jobs) {
    std::vector<JobInfo> copies;
    copies.reserve(jobs.size());
    for (auto const& [id, job] : jobs) copies.push_back(job);
    std::ranges::stable_sort(copies, {}, &JobInfo::seq);
    return copies;
}

Status save_journal(std::filesystem::path const& journal_path, std::vector<JobInfo> const& jobs) {
    auto array = util::Json::array();
    for (auto const& job : jobs) array.push_back(to_json(job));
    // Bytes that are not UTF-8 (a builder's or the engine's words in an error)
    // become U+FFFD: refusing them would stop the journal being written at all.
    auto text = util::dump_pretty(array);
    auto folder = journal_path.parent_path();
    // Flushed to disk before and after the move over the old one: a power cut leaves
    // the old journal or the new one, and a failure leaves the old one and no other file.
    auto saved = util::create_directories(folder);
    if (saved) saved = util::write_file_atomic(journal_path, text);
    if (saved) return {};
    auto cause = saved.error();
    auto lead = cause.rfind(": ");
    if (lead != std::string::npos) cause.erase(0, lead + 2);
    std::fprintf(stderr, "could not write the build journal in %s: %s\n", setup::path_text(folder).c_str(),
                 cause.c_str());
    return std::unexpected(cause);
}

Status record_jobs(Inner& inner) {
    // Shutdown's journal is the last: the next start resumes from it.
    if (inner.job_slots->is_closed()) return std::unexpected(std::string(closing_error));
    auto recorded = inner.journal_writer->write_now();
    if (recorded) return {};
    return std::unexpected("Zandrel can't record builds in " + setup::path_text(inner.journal_path.parent_path()) +
                           ": " + recorded.error() +
                           ". Free some space there or make the folder writable, then try again.");
}

Settings settings_from_environment() {
    Settings settings;
    settings.claude_bin = builder_setting("CLAUDE_BIN").value_or(settings.claude_bin);
    settings.claude_model = builder_setting("CLAUDE_MODEL").value_or(settings.claude_model);
    settings.permission_mode = builder_setting("BUILD_PERMISSION_MODE").value_or(settings.permission_mode);
    settings.codex_bin = builder_setting("CODEX_BIN").value_or(settings.codex_bin);
    settings.codex_model = builder_setting("CODEX_MODEL");
    return settings;
}

std::uint64_t startup_concurrency(std::filesystem::path const& settings_path) {
    // A bad ZANDREL_ value does not fall through to ORV_: the user set one, it is just wrong.
    if (auto value = util::setting("BUILD_CONCURRENCY"))
        if (auto parsed = parse_unsigned(*value)) return *parsed;
    if (auto stored = load_settings(settings_path).concurrency) return clamp_concurrency(*stored);
    return 3;
}

BuildState BuildState::create(std::shared_ptr<EventSink> sink, std::uint64_t concurrency,
                              std::filesystem::path repo_root, std::filesystem::path const& app_data,
                              Settings settings) {
    auto inner = std::make_shared<Inner>();
    inner->settings = std::move(settings);
    inner->repo_root = std::move(repo_root);
    inner->settings_path = app_data / settings_file_name;
    inner->journal_path = app_data / journal_file_name;
    // Builders a previous run left behind must not go on beside the ones this run starts.
    end_leftover_groups(app_data);
    inner->groups_path = groups_file(app_data);
    inner->group_watch = GroupWatch::start();
    if (!inner->group_watch) std::fprintf(stderr, "could not start the builder group watch\n");
    inner->sink = std::move(sink);
    inner->concurrency = clamp_concurrency(concurrency);

    auto stored = load_settings(inner->settings_path);
    if (stored.output_root && !setup::trim(*stored.output_root).empty()) inner->output_root = *stored.output_root;
    if (stored.website_ai_model)
        inner->website_ai_choice = normalize_website_ai_model(*stored.website_ai_model).value_or("gemma4");

    auto journal =
        load_journal(inner->journal_path, [](std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    for (auto& job : journal.jobs) {
        if (is_open(job)) {
            job.status = status_interrupted;
            job.error = interrupted_error;
        }
        inner->jobs[job.id] = job;
    }
    inner->next_seq = journal.largest_seq;
    auto jobs = sorted_by_seq(inner->jobs);
    (void)save_journal(inner->journal_path, jobs);
    inner->journal_writer =
        std::make_unique<JournalWriter>(inner->journal_path, inner->jobs_mutex, [raw = inner.get()] {
            std::vector<JobInfo> copies;
            copies.reserve(raw->jobs.size());
            for (auto const& [id, job] : raw->jobs) copies.push_back(job);
            return copies;
        });

    inner->job_slots = std::make_shared<runtime::Semaphore>(max_concurrency);
    for (std::uint32_t held = inner->concurrency; held < max_concurrency; ++held)
        if (auto permit = inner->job_slots->try_acquire()) inner->held_permits.push_back(std::move(*permit));

    for (auto const& job : jobs) inner->sink->status(job);

    BuildState state(std::move(inner));
    start_background_tasks(state);
    return state;
}

BuildConfig BuildState::config() const {
    BuildConfig config;
    {
        std::lock_guard lock(inner_->output_root_mutex);
        if (inner_->output_root) config.output_root = setup::path_text(*inner_->output_root);
    }
    config.concurrency = inner_->concurrency.load();
    config.claude_bin = inner_->settings.claude_bin;
    config.claude_model = inner_->settings.claude_model;
    config.codex_bin = inner_->settings.codex_bin;
    config.website_ai_model = website_ai_model();
    return config;
}

Result<BuildConfig> BuildState::set_concurrency(std::uint64_t value) const {
    auto concurrency = clamp_concurrency(value);
    auto saved = update_settings(inner_->settings_path,
                                 [&](BuildStudioSettings& settings) { settings.concurrency = concurrency; });
    if (!saved) return std::unexpected(saved.error());
    inner_->concurrency = concurrency;
    inner_->concurrency_changed.notify_one();
    return config();
}

std::string BuildState::website_ai_model() const {
    std::lock_guard lock(inner_->website_ai_choice_mutex);
    return inner_->website_ai_choice;
}

std::size_t BuildState::active_job_count_blocking() const {
    std::lock_guard lock(inner_->jobs_mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(inner_->jobs, [](auto const& entry) { return is_open(entry.second); }));
}

void BuildState::shutdown() const {
    // No task starts or reports from here on.
    inner_->tasks->close();
    inner_->job_slots->close();
    inner_->concurrency_changed.notify_one();  // the concurrency task ends with the slots
    // A write still under way finishes first, so the one below is the last.
    inner_->journal_writer->stop();
    {
        std::lock_guard lock(inner_->jobs_mutex);
        for (auto& [id, job] : inner_->jobs) {
            if (!is_open(job)) continue;
            job.status = status_interrupted;
            job.error = interrupted_error;
        }
        (void)save_journal(inner_->journal_path, sorted_by_seq(inner_->jobs));
    }
    {
        std::lock_guard lock(inner_->job_pids_mutex);
        for (auto const& [id, pid] : inner_->job_pids) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    // A builder's helper outside its group may hold the output open for ever, and an
    // engine run has no time limit: neither result matters any more.
    inner_->quitting.raise();
    // With their builders and engine runs gone the tasks end soon: a job task reaps
    // its builder and stops. No lock is held here, and a task inside a report (which
    // may wait for this thread) is not waited for. The journal is written, so a task
    // still at work past the deadline (a read from a disk that stopped answering)
    // holds nothing that matters, and the quit goes on without it.
    if (!inner_->tasks->wait_for(shutdown_task_deadline))
        std::fprintf(stderr, "Build Studio quit with a task still at work\n");
    rewrite_groups_file(*this);
}

std::shared_ptr<BuildState> make_state(shell::App const& app, std::filesystem::path const& repo_root) {
    auto data = setup::app_data_root();
    migrate_legacy_state_file(repo_root, data, settings_file_name);
    migrate_legacy_state_file(repo_root, data, journal_file_name);
    move_model_store(app_data_root());
    install_builder_skills(repo_root);
    auto concurrency = startup_concurrency(data / settings_file_name);
    auto state = BuildState::create(std::make_shared<AppEventSink>(app), concurrency, repo_root, data,
                                    settings_from_environment());
    if (!state.config().output_root) {
        auto home = util::env_var("HOME");
        if (!home) home = util::env_var("USERPROFILE");
        if (home) {
            auto folder = std::filesystem::path(*home) / "Zandrel" / "Websites";
            if (auto made = state.set_output_root(setup::path_text(folder)); !made)
                std::fprintf(stderr, "could not prepare default website output folder: %s\n", made.error().c_str());
        }
    }
    // When the application lets go of its state without a quit (its owner is
    // gone), the state's work ends with it instead of waiting for ever.
    return std::shared_ptr<BuildState>(new BuildState(state), [](BuildState* owned) {
        owned->shutdown();
        delete owned;
    });
}

}  // namespace build
