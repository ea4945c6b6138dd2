#include "build_studio/job_runner.hpp"

#include "build_studio/builder_command.hpp"
#include "build_studio/builder_groups.hpp"
#include "build_studio/demo_validation.hpp"
#include "runtime/spawn.hpp"
#include "setup/access.hpp"
#include "setup/app_data_root.hpp"
#include "setup/auth_mode.hpp"
#include "setup/engine_env.hpp"
#include "setup/keys.hpp"
#include "setup/layout.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

namespace build {
namespace {

using namespace std::chrono_literals;

void forget_stopper(BuildState const& state, std::string const& job_id) {
    std::lock_guard lock(state.inner().stoppers_mutex);
    state.inner().stoppers.erase(job_id);
}

// Ends the task early: the job failed before its builder produced anything worth a note.
void fail_early(BuildState const& state, std::string const& job_id, std::string error) {
    update_status(state, job_id, status_failed, std::nullopt, std::move(error));
    forget_stopper(state, job_id);
}

void log(BuildState const& state, std::string const& job_id, std::string const& line) {
    if (auto report = state.inner().tasks->report()) state.inner().sink->log(job_id, "stdout", line);
}

// Quitting has begun: a task touches nothing more and ends.
bool shut_down(Inner const& inner) {
    return inner.job_slots->is_closed();
}

// Runs `work` as a task of the state that shutdown waits for; nothing once shut down.
// The task's copy of the state goes before shutdown is told the task ended.
template <class Work>
void spawn_task(BuildState const& state, Work work) {
    auto entry = state.inner().tasks->enter();
    if (!entry) return;
    (void)runtime::spawn(
        [own = std::optional<BuildState>(state), work = std::move(work), entry = std::move(*entry)]() mutable {
            auto binding = entry.bind();
            work(*own);
            own.reset();
        });
}

// HOME, else USERPROFILE (set, valid text, not empty), joined with Zandrel/Clients;
// else the application data folder's "clients".
std::filesystem::path clients_folder() {
    for (auto name : {"HOME", "USERPROFILE"}) {
        auto value = util::env_var(name);
        if (value && util::sanitize_utf8(*value) == *value)
            return std::filesystem::path(*value) / "Zandrel" / "Clients";
    }
    return setup::app_data_root() / "clients";
}

// Ends what is left of a job's builder group (helpers the builder left running) and
// forgets the group. Until then the builder stays unreaped, so its pid, the group's
// id, cannot be handed to another process while a quit may still signal it.
class GroupEnd {
public:
    GroupEnd(BuildState const& state, std::string const& job_id, util::Child& child)
        : state_(state), job_id_(job_id), child_(child) {}
    GroupEnd(GroupEnd const&) = delete;
    GroupEnd& operator=(GroupEnd const&) = delete;
    ~GroupEnd() {
        (void)child_.terminate(util::Termination::kill_group);
        forget_group(state_, job_id_);
    }

private:
    BuildState const& state_;
    std::string const& job_id_;
    util::Child& child_;
};

struct Outcome {
    std::string status;
    std::optional<std::int32_t> exit_code{};
    std::optional<std::string> error{};
};

// Waits for the builder to end or for a stop, whichever comes first. A stop
// kills the builder's whole process group: its helpers must not go on building.
Outcome wait_for_builder(util::Child& child, Stopper& stopper) {
    std::atomic<bool> ended{false};
    auto waiter = runtime::spawn_blocking([&child, &stopper, &ended] {
        auto status = child.wait_unreaped();
        ended = true;
        stopper.notify.notify_one();
        return status;
    });
    stopper.notify.wait();
    // A stop that comes once the builder has exited, before its waiter has told, finds
    // nothing to stop: the build ends as the builder ended it.
    if (!ended) {
        auto exited = child.exit_unreaped();
        if (!exited || !*exited) {
            (void)child.terminate(util::Termination::kill_group);
            (void)waiter.join();
            return {.status = std::string(status_stopped)};
        }
    }
    auto status = waiter.join();
    if (!status || !*status) {
        auto text = status ? status->error() : status.error();
        return {.status = std::string(status_failed), .error = "wait error: " + util::system_cause(text)};
    }
    auto exit = **status;
    return {.status = std::string(exit.success() ? status_succeeded : status_failed), .exit_code = exit.code()};
}

}  // namespace

bool is_managed(Settings const& settings, std::string_view provider) {
    return provider == "codex" ? settings.codex_bin == "codex" : settings.claude_bin == "claude";
}

Result<std::vector<JobInfo>> start_all(BuildState const& state, std::span<BuildRequest const> requests,
                                       std::string_view provider, std::string_view reasoning,
                                       std::string_view design_tier) {
    // Each request's folder, checked again; the first failure ends the list there and
    // the requests before it still get their jobs.
    std::vector<std::string> output_roots;
    std::optional<std::string> refusal;
    for (std::size_t i = 0; i < requests.size() && !refusal; ++i) {
        if (auto output_root = state.current_output_root())
            output_roots.push_back(setup::path_text(*output_root));
        else
            refusal = output_root.error();
    }
    auto& inner = state.inner();

    struct Made {
        JobInfo job;
        std::vector<JobInfo> superseded;
    };
    std::vector<JobInfo> replies;
    std::vector<Made> made;
    {
        // One hold for the checks, the inserts and the journal write, so two starts for
        // one prospect at the same moment cannot both make a job, and nobody sees a job
        // the journal does not hold.
        std::lock_guard lock(inner.jobs_mutex);
        auto const seq_before = inner.next_seq.load();
        std::vector<JobInfo> set_aside;  // as they were
        for (std::size_t i = 0; i < output_roots.size(); ++i) {
            auto const& request = requests[i];
            auto open = std::ranges::find_if(inner.jobs, [&](auto const& entry) {
                return entry.second.prospect_id == request.prospect_id && is_open(entry.second);
            });
            if (open != inner.jobs.end()) {
                replies.push_back(open->second);
                continue;
            }
            auto seq = ++inner.next_seq;
            Made entry{
                .job = JobInfo{.id = "job-" + std::to_string(seq),
                               .seq = seq,
                               .prospect_id = request.prospect_id,
                               .prospect_name = request.prospect_name,
                               .status = std::string(status_queued),
                               .provider = std::string(provider),
                               .reasoning = std::string(reasoning),
                               .design_tier = std::string(design_tier),
                               .output_root = output_roots[i],
                               .session_id = provider == "codex" ? std::nullopt : std::optional(generate_uuid_v4())}};
            for (auto& [id, existing] : inner.jobs) {
                if (existing.prospect_id != request.prospect_id || existing.status != status_interrupted) continue;
                set_aside.push_back(existing);
                existing.status = status_stopped;
                existing.error = "Superseded by a new build for this prospect.";
                entry.superseded.push_back(existing);
            }
            inner.jobs[entry.job.id] = entry.job;
            replies.push_back(entry.job);
            made.push_back(std::move(entry));
        }
        // One write for all of them. Jobs the journal does not hold would be gone after a
        // restart: none of them is made.
        if (!made.empty()) {
            if (auto recorded = record_jobs(inner); !recorded) {
                for (auto const& entry : made) inner.jobs.erase(entry.job.id);
                for (auto& old : set_aside) inner.jobs[old.id] = std::move(old);
                inner.next_seq = seq_before;
                return std::unexpected(recorded.error());
            }
        }
    }
    {
        std::lock_guard lock(inner.stoppers_mutex);
        for (auto const& entry : made) inner.stoppers[entry.job.id] = std::make_shared<Stopper>();
    }
    for (auto const& entry : made) {
        for (auto const& old : entry.superseded) inner.sink->status(old);
        inner.sink->status(entry.job);
        launch_job(state, entry.job.id, std::nullopt);
    }
    if (refusal) return std::unexpected(*refusal);
    return replies;
}

Result<JobInfo> start(BuildState const& state, BuildRequest const& request, std::string_view provider,
                      std::string_view reasoning, std::string_view design_tier) {
    auto jobs = start_all(state, std::span(&request, 1), provider, reasoning, design_tier);
    if (!jobs) return std::unexpected(jobs.error());
    return std::move(jobs->front());
}

void launch_job(BuildState const& state, std::string const& job_id, std::optional<std::string> resume_session) {
    // Once shut down no task is started: it would end at its slot without touching the job.
    spawn_task(state, [job_id, resume_session = std::move(resume_session)](BuildState const& own) {
        run_job(own, job_id, resume_session);
    });
}

void run_job(BuildState const& state, std::string const& job_id, std::optional<std::string> const& resume_session) {
    auto& inner = state.inner();
    auto slot = inner.job_slots->acquire();
    if (!slot) return;  // shut down: the job keeps the status shutdown gave it

    std::shared_ptr<Stopper> stopper;
    {
        std::lock_guard lock(inner.stoppers_mutex);
        auto found = inner.stoppers.find(job_id);
        if (found == inner.stoppers.end()) return;
        stopper = found->second;
    }
    if (stopper->stop_requested) {
        update_status(state, job_id, status_stopped);
        forget_stopper(state, job_id);
        return;
    }

    JobInfo job;
    {
        std::lock_guard lock(inner.jobs_mutex);
        auto found = inner.jobs.find(job_id);
        if (found == inner.jobs.end()) return;
        job = found->second;
    }
    update_status(state, job_id, status_running);
    if (shut_down(inner)) return;
    log(state, job_id,
        std::string(resume_session ? "resuming" : "starting") + " " + job.provider + " build agent (" + job.reasoning +
            ", " + job.design_tier + "); output root: " + job.output_root);
    if (shut_down(inner)) return;

    bool managed = is_managed(inner.settings, job.provider);
    if (managed)
        if (auto access = setup::require_engine_auth(job.provider, &inner.quitting); !access)
            return fail_early(state, job_id, access.error());

    std::optional<std::string> previous_demo_id;
    if (shut_down(inner)) return;
    if (managed && !resume_session) {
        auto latest = latest_registered_demo_id(inner.repo_root, job.prospect_id, inner.quitting);
        if (!latest) return fail_early(state, job_id, latest.error());
        {
            std::lock_guard lock(inner.jobs_mutex);
            if (auto found = inner.jobs.find(job_id); found != inner.jobs.end())
                found->second.previous_demo_id = *latest;
        }
        persist_jobs(state);
        previous_demo_id = *latest;
    } else if (managed) {
        previous_demo_id = job.previous_demo_id;
    }

    auto session = resume_session ? BuilderSession{BuilderSession::Resume{*resume_session}}
                                  : BuilderSession{BuilderSession::Fresh{job.session_id}};
    auto command = build_command(inner.settings, job.provider, job.reasoning, job.design_tier, job.prospect_id,
                                 job.output_root, session);
    apply_engine_env(command);
    for (auto name : setup::api_key_names) command.environment.erase(std::string(name));
    if (managed && setup::read_auth_mode(job.provider))
        setup::apply_pairs(command.environment, setup::engine_api_key_env(job.provider));

    auto clients = clients_folder();
    std::error_code ignored;
    std::filesystem::create_directories(clients, ignored);
    auto clients_text = setup::path_text(clients);
    setup::apply_pairs(command.environment, {{"ZANDREL_DEMO_OUTPUT_ROOT", job.output_root},
                                             {"ZANDREL_DESIGN_TIER", job.design_tier},
                                             {"ZANDREL_CLIENTS_ROOT", clients_text},
                                             {"ORV_DEMO_OUTPUT_ROOT", job.output_root},
                                             {"ORV_DESIGN_TIER", job.design_tier},
                                             {"ORV_CLIENTS_ROOT", clients_text}});

    // Quitting has begun: no builder may start now, it would outlive the application.
    if (shut_down(inner)) return;
    auto child = util::spawn({.program = command.program,
                              .args = command.args,
                              .folder = inner.repo_root,
                              .environment = command.environment,
                              .standard_input = util::Stdio::null,
                              .standard_output = util::Stdio::pipe,
                              .standard_error = util::Stdio::pipe,
                              .session = util::Session::new_session});
    if (!child) return fail_early(state, job_id, "spawn failed: " + util::system_cause(child.error()));
    auto pid = static_cast<std::uint32_t>(child->pid());
    track_group(state, job_id, child->pid());
    GroupEnd group_end(state, job_id, *child);
    // A shutdown that closed the slots after the check above did not see this pid.
    if (shut_down(inner)) return;
    log(state, job_id,
        "spawned " + job.provider + " build agent (pid " + std::to_string(pid) + "); waiting for CLI output");
    if (shut_down(inner)) return;

    bool capture = job.provider == "codex" && !job.session_id;
    std::optional<OutputReader> out = spawn_reader(state, job_id, child->take_stdout(), "stdout", capture);
    std::optional<OutputReader> err = spawn_reader(state, job_id, child->take_stderr(), "stderr", capture);

    auto outcome = wait_for_builder(*child, *stopper);
    drain_reader(out);
    drain_reader(err);
    // Quitting killed the builder: the job stays "interrupted" as shutdown left it.
    if (shut_down(inner)) return;

    if (outcome.status == status_succeeded && managed) {
        auto validated = validate_registered_demo(inner.repo_root, job.prospect_id, previous_demo_id, job.output_root,
                                                  inner.quitting);
        if (validated) {
            log(state, job_id, "validated registered demo at " + *validated);
        } else {
            outcome.status = status_failed;
            outcome.error = validated.error();
        }
        // Quitting came during the check: the job stays "interrupted", and no note
        // tells the engine otherwise.
        if (shut_down(inner)) return;
    }

    if (outcome.status == status_failed) {
        add_build_note(inner.repo_root, job.prospect_id,
                       failure_note(job, failure_reason(outcome.error, outcome.exit_code)), inner.quitting);
    } else if (outcome.status == status_stopped) {
        add_build_note(inner.repo_root, job.prospect_id, stop_note(job), inner.quitting);
    }

    update_status(state, job_id, outcome.status, outcome.exit_code, outcome.error);
    forget_stopper(state, job_id);
    // A stop asked for before the stopper went had no effect; one asked for later is told by build_stop.
    if (stopper->stop_requested && outcome.status != status_stopped) log_late_stop(state, job_id);
}

void log_late_stop(BuildState const& state, std::string const& job_id) {
    log(state, job_id, std::string(late_stop_line));
}

void update_status(BuildState const& state, std::string const& job_id, std::string_view status,
                   std::optional<std::int32_t> exit_code, std::optional<std::string> error) {
    auto& inner = state.inner();
    JobInfo copy;
    {
        std::lock_guard lock(inner.jobs_mutex);
        auto found = inner.jobs.find(job_id);
        // After shutdown the table is what the next start resumes from.
        if (found == inner.jobs.end() || inner.job_slots->is_closed()) return;
        found->second.status = std::string(status);
        if (exit_code) found->second.exit_code = exit_code;
        if (error) found->second.error = std::move(error);
        copy = found->second;
    }
    if (auto report = inner.tasks->report()) inner.sink->status(copy);
    persist_jobs(state);
}

void persist_jobs(BuildState const& state) {
    state.inner().journal_writer->request();
}

void record_session_id(BuildState const& state, std::string const& job_id, std::string const& session_id) {
    bool stored = false;
    {
        std::lock_guard lock(state.inner().jobs_mutex);
        auto found = state.inner().jobs.find(job_id);
        if (found != state.inner().jobs.end() && !found->second.session_id) {
            found->second.session_id = session_id;
            stored = true;
        }
    }
    if (stored) persist_jobs(state);
}

OutputReader spawn_reader(BuildState const& state, std::string job_id, util::Fd stream, std::string stream_name,
                          bool capture) {
    auto cut = std::make_shared<util::StopFlag>();
    std::promise<void> cut_reported;
    auto reported = cut_reported.get_future();
    auto task = runtime::spawn_blocking([state, job_id = std::move(job_id), stream = std::move(stream),
                                         stream_name = std::move(stream_name), capture, cut,
                                         cut_reported = std::move(cut_reported)]() mutable {
        auto& inner = state.inner();
        // Stray bytes that are not UTF-8 come through as U+FFFD instead of ending
        // the stream: the rest of the builder's output stays visible. A quit ends the
        // reading: a helper the group kill missed may hold the pipe open for ever.
        util::LineReader reader(std::move(stream), {&inner.quitting, cut.get()}, output_line_bound);
        while (true) {
            auto line = reader.next();
            if (!line) break;
            if (!*line) return;
            // Once quitting began nothing more is reported or stored.
            if (shut_down(inner)) continue;
            if (capture) {
                if (auto session = extract_session_id(**line)) {
                    record_session_id(state, job_id, *session);
                    capture = false;
                }
            }
            inner.sink->log(job_id, stream_name, **line);
        }
        if (!cut->raised() || shut_down(inner)) return;
        if (auto unshown = reader.unshown_bytes(); unshown > 0)
            inner.sink->log(job_id, stream_name, "output cut: " + std::to_string(unshown) + " bytes not shown");
        cut_reported.set_value();
        // Whatever still holds the pipe open may go on writing: what it sends is dropped.
        util::LineReader rest(std::move(reader).take_stream(), {&inner.quitting}, output_line_bound);
        while (true) {
            auto line = rest.next();
            if (!line || !*line) return;
        }
    });
    return OutputReader{.task = std::move(task), .cut = std::move(cut), .cut_reported = std::move(reported)};
}

void drain_reader(std::optional<OutputReader>& reader) {
    if (!reader) return;
    if (!reader->task.wait_for(3s)) {
        reader->cut->raise();
        // The note of what was cut comes before the job's end; a reader that ended
        // meanwhile breaks the promise, which ends the wait as well.
        (void)reader->cut_reported.wait_for(5s);
    }
    reader.reset();
}

void reconcile_concurrency(BuildState const& state) {
    auto& inner = state.inner();
    // The slot it waits for keeps its place in the jobs' queue while the task
    // looks at every change of the setting, so a raise is seen at once and a
    // lowering is never overtaken by jobs that queued after it.
    std::unique_ptr<runtime::PermitRequest> pending;
    while (!inner.job_slots->is_closed()) {
        std::size_t target = max_concurrency - std::min<std::uint32_t>(inner.concurrency.load(), max_concurrency);
        std::unique_lock lock(inner.held_permits_mutex);
        auto& held = inner.held_permits;
        if (pending) {
            if (auto permit = pending->take()) {
                held.push_back(std::move(*permit));
                pending.reset();
            }
        }
        auto claimed = held.size() + (pending ? 1 : 0);
        if (claimed > target) {
            if (pending)
                pending.reset();
            else
                while (held.size() > target) held.pop_back();
        } else if (claimed < target && !pending) {
            // One slot at a time, as a job takes one.
            pending = inner.job_slots->request(inner.concurrency_changed);
        } else {
            lock.unlock();
            inner.concurrency_changed.wait();
        }
    }
}

void reconcile_startup_jobs(BuildState const& state) {
    auto& inner = state.inner();
    std::vector<JobInfo> candidates;
    {
        std::lock_guard lock(inner.jobs_mutex);
        for (auto const& [id, job] : inner.jobs)
            if (job.status == status_interrupted && job.session_id) candidates.push_back(job);
    }
    for (auto const& candidate : candidates) {
        if (shut_down(inner)) return;
        // A job that never ran (still queued at the close) remembered no previous demo
        // and left no transcript: a demo its prospect already had is not its work.
        if (!candidate.previous_demo_id && !session_transcript_exists(candidate.provider, *candidate.session_id))
            continue;
        auto validated = validate_registered_demo(inner.repo_root, candidate.prospect_id, candidate.previous_demo_id,
                                                  candidate.output_root, inner.quitting);
        if (!validated) continue;
        std::optional<JobInfo> changed;
        {
            std::lock_guard lock(inner.jobs_mutex);
            auto found = inner.jobs.find(candidate.id);
            if (!shut_down(inner) && found != inner.jobs.end() && found->second.status == status_interrupted) {
                found->second.status = status_succeeded;
                found->second.error.reset();
                changed = found->second;
            }
        }
        if (!changed) continue;
        log(state, changed->id, "this build finished and registered its demo before the app closed — marked as done");
        if (auto report = inner.tasks->report()) inner.sink->status(*changed);
        persist_jobs(state);
    }
}

void start_background_tasks(BuildState const& state) {
    spawn_task(state, [](BuildState const& own) { reconcile_concurrency(own); });
    spawn_task(state, [](BuildState const& own) { reconcile_startup_jobs(own); });
}

}  // namespace build
