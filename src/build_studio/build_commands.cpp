/*
 * Checks and carries out the build commands on the shared job table: start, stop, resume, retry,
 * list and clear. Starting hands validated requests to the job runner, while resuming requeues an
 * existing record, journals it and then launches it. The job table and the stopper table have
 * separate mutexes, which are taken one after the other and never nested here. Values that must
 * outlive a lock are copied out under it, so slower work and calls into the runner happen with no
 * lock held.
 */
#include "build_studio/build_commands.hpp"

#include "build_studio/builder_command.hpp"
#include "build_studio/job_runner.hpp"
#include "setup/access.hpp"
#include "setup/full_disk_access.hpp"
#include "setup/preflight.hpp"
#include "util/json.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace build {
namespace {

constexpr std::array<std::string_view, 5> claude_levels{"low", "medium", "high", "xhigh", "max"};
// One level fewer than the list above: "max" passes for claude and is refused for codex.
constexpr std::array<std::string_view, 4> codex_levels{"low", "medium", "high", "xhigh"};
constexpr std::array<std::string_view, 3> design_tiers{"standard", "premium", "ultra_premium"};

// Exact, case-sensitive match: "High" is not "high", and an empty value matches nothing.
bool contains(auto const& values, std::string_view value) {
    return std::ranges::find(values, value) != values.end();
}

}  // namespace

Status validate_provider_reasoning(std::string_view provider, std::string_view reasoning) {
    bool accepted = false;
    if (provider == "claude")
        accepted = contains(claude_levels, reasoning);
    else if (provider == "codex")
        accepted = contains(codex_levels, reasoning);
    else
        return std::unexpected("unsupported build provider: " + std::string(provider));
    if (accepted) return {};
    // Dumped as JSON, the rejected value appears in quotes, so an empty one still shows in the
    // message.
    return std::unexpected("unsupported reasoning level " + util::dump_compact(util::Json(std::string(reasoning))) +
                           " for " + std::string(provider));
}

Status validate_design_tier(std::string_view tier) {
    if (contains(design_tiers, tier)) return {};
    return std::unexpected("unsupported design tier: " + std::string(tier));
}

Result<std::vector<JobInfo>> build_start(BuildState const& state, std::vector<BuildRequest> const& requests,
                                         std::string_view provider, std::string_view reasoning,
                                         std::string_view design_tier) {
    if (auto valid = validate_provider_reasoning(provider, reasoning); !valid) return std::unexpected(valid.error());
    if (auto valid = validate_design_tier(design_tier); !valid) return std::unexpected(valid.error());
    // Asked once, so the disk access gate and the later sign-in check apply to the same case; a
    // builder that is not app-owned skips both.
    bool managed = is_managed(state.inner().settings, provider);
    if (managed)
        if (auto gate = setup::full_disk_access_gate(); !gate) return std::unexpected(gate.error());
    // The record is not looked at: a tool that could not be installed fails the job, not the start.
    if (auto preflight = setup::builders_preflight(std::string(provider)); !preflight)
        return std::unexpected(preflight.error());
    if (managed)
        if (auto access = setup::require_engine_auth(provider); !access) return std::unexpected(access.error());

    return start_all(state, requests, provider, reasoning, design_tier);
}

void build_stop(BuildState const& state, std::string const& job_id) {
    auto& inner = state.inner();
    // A shared copy keeps the stopper alive after the lock is released, even if the job's task
    // removes it from the table meanwhile.
    std::shared_ptr<Stopper> stopper;
    {
        // Set under the lock: the job's task reads the flag once it has removed its stopper,
        // so exactly one of the two tells the log of a stop that came too late.
        std::lock_guard lock(inner.stoppers_mutex);
        if (auto found = inner.stoppers.find(job_id); found != inner.stoppers.end()) {
            stopper = found->second;
            stopper->stop_requested = true;
        }
    }
    if (stopper) {
        // The flag is already set, so a task woken here finds the request.
        stopper->notify.notify_one();
        return;
    }
    // With no stopper left, only a job that succeeded or failed gets the late-stop log line; an
    // unknown, queued or interrupted one is passed over silently.
    bool ended = false;
    {
        std::lock_guard lock(inner.jobs_mutex);
        if (auto found = inner.jobs.find(job_id); found != inner.jobs.end())
            ended = found->second.status == status_succeeded || found->second.status == status_failed;
    }
    if (ended) log_late_stop(state, job_id);
}

Result<std::optional<JobInfo>> build_resume(BuildState const& state, std::string const& job_id) {
    auto& inner = state.inner();
    JobInfo before;
    {
        std::lock_guard lock(inner.jobs_mutex);
        auto found = inner.jobs.find(job_id);
        if (found == inner.jobs.end()) return std::optional<JobInfo>();
        auto& job = found->second;
        // Resuming twice is harmless: the second call finds the job queued and gets its record
        // back without another launch.
        if (is_open(job)) return std::optional(job);
        if (job.status != status_interrupted)
            return std::unexpected("job " + job_id + " is not paused (status: " + job.status + ")");
        // One open job per prospect: if another is queued or running, that one is returned and
        // this job stays interrupted. The loop cannot meet the job itself, which was just found
        // not open.
        for (auto const& [id, other] : inner.jobs)
            if (other.prospect_id == job.prospect_id && is_open(other)) return std::optional(other);
        // Taken before the changes, this copy is what a failed journal write puts back. With
        // attempts at 1, the table shows 2 while queued and 1 again after a refusal.
        before = job;
        job.status = status_queued;
        job.exit_code.reset();
        job.error.reset();
        ++job.attempts;
    }

    // Looked up between the two locked blocks, so the job table is not blocked meanwhile. The
    // session of a builder that is not app-owned is kept without looking for a transcript.
    bool keep_session = before.session_id && (!is_managed(inner.settings, before.provider) ||
                                              session_transcript_exists(before.provider, *before.session_id));
    JobInfo copy;
    {
        std::lock_guard lock(inner.jobs_mutex);
        auto found = inner.jobs.find(job_id);
        // The lock was released in between, so the entry is looked up again rather than reusing
        // the earlier iterator.
        if (found == inner.jobs.end()) return std::optional<JobInfo>();
        if (!keep_session) {
            // A dropped session leaves codex with no id, while claude gets a fresh one before the
            // journal is written, so the recorded id is the new one.
            found->second.session_id = before.provider == "codex" ? std::nullopt : std::optional(generate_uuid_v4());
            found->second.previous_demo_id.reset();
        }
        // A resume the journal does not hold is not made: the job stays as it was.
        if (auto recorded = record_jobs(inner); !recorded) {
            found->second = before;
            return std::unexpected(recorded.error());
        }
        copy = found->second;
    }
    {
        std::lock_guard lock(inner.stoppers_mutex);
        // In place before the launch, so a stop arriving as soon as the task runs has something to
        // signal. It replaces any stopper left from an earlier attempt, whose flag might already
        // be set.
        inner.stoppers[job_id] = std::make_shared<Stopper>();
    }
    inner.sink->status(copy);
    // Passing no session here means a fresh run, even though the record may already carry a newly
    // generated id.
    launch_job(state, job_id, keep_session ? before.session_id : std::nullopt);
    return std::optional(std::move(copy));
}

Result<std::optional<JobInfo>> build_retry(BuildState const& state, std::string const& job_id) {
    std::optional<JobInfo> old;
    {
        std::lock_guard lock(state.inner().jobs_mutex);
        if (auto found = state.inner().jobs.find(job_id); found != state.inner().jobs.end()) old = found->second;
    }
    if (!old) return std::optional<JobInfo>();
    // Works from the copy, with the job lock released; the old record itself is not changed here.
    // An unknown id was answered above with an empty result, not an error.
    auto job = start(state, BuildRequest{old->prospect_id, old->prospect_name}, old->provider, old->reasoning,
                     old->design_tier);
    if (!job) return std::unexpected(job.error());
    return std::optional(std::move(*job));
}

std::vector<JobInfo> build_list(BuildState const& state) {
    std::lock_guard lock(state.inner().jobs_mutex);
    // The result holds copies, so the caller can read it after the lock is gone.
    return sorted_by_seq(state.inner().jobs);
}

void build_clear(BuildState const& state) {
    auto& inner = state.inner();
    std::set<std::string> remaining;
    {
        std::lock_guard lock(inner.jobs_mutex);
        std::erase_if(inner.jobs, [](auto const& entry) {
            return !is_open(entry.second) && entry.second.status != status_interrupted;
        });
        // Ids of the jobs that survive, gathered under the job lock so that the stoppers can be
        // pruned without holding both.
        for (auto const& [id, job] : inner.jobs) remaining.insert(id);
    }
    {
        std::lock_guard lock(inner.stoppers_mutex);
        std::erase_if(inner.stoppers, [&](auto const& entry) { return !remaining.contains(entry.first); });
    }
    persist_jobs(state);
}

}  // namespace build
