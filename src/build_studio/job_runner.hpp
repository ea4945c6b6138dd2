#pragma once

#include "build_studio/build_request.hpp"
#include "build_studio/build_state.hpp"
#include "runtime/task.hpp"
#include "util/fd.hpp"
#include "util/stop_flag.hpp"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// For each request in order, a new queued job, or the prospect's open job unchanged.
// The new jobs go to the journal in one write, then each is reported and started.
// When the output folder fails its checks for a request, the ones before it get
// their jobs and its message comes back. When the journal cannot record the new
// jobs, or shutdown began, none of them is made and nothing changes.
[[nodiscard]] Result<std::vector<JobInfo>> start_all(BuildState const& state, std::span<BuildRequest const> requests,
                                                     std::string_view provider, std::string_view reasoning,
                                                     std::string_view design_tier);
// `start_all` of one request.
[[nodiscard]] Result<JobInfo> start(BuildState const& state, BuildRequest const& request, std::string_view provider,
                                    std::string_view reasoning, std::string_view design_tier);

// The job's task: waits for a slot, runs the builder, validates, notes and
// records the outcome. Blocking; started detached by `launch_job`.
void run_job(BuildState const& state, std::string const& job_id, std::optional<std::string> const& resume_session);
void launch_job(BuildState const& state, std::string const& job_id, std::optional<std::string> resume_session);

// Sets the status, and the exit code and error when given (never clears them);
// reports and journals. Nothing for an unknown job.
void update_status(BuildState const& state, std::string const& job_id, std::string_view status,
                   std::optional<std::int32_t> exit_code = std::nullopt,
                   std::optional<std::string> error = std::nullopt);

// What the job's log says of a stop that came after its builder had exited: it had no effect.
inline constexpr std::string_view late_stop_line =
    "stop requested after the build agent had exited: the build had already finished";
void log_late_stop(BuildState const& state, std::string const& job_id);

// Has the journal rewritten from the job table, off the caller's path (see JournalWriter).
void persist_jobs(BuildState const& state);

// Stores a session id captured from the builder's output on a job that has none.
void record_session_id(BuildState const& state, std::string const& job_id, std::string const& session_id);

// The longest output line of a builder that Build Studio hands on: 64 KiB of text.
// An agent's stream messages fit; a longer line (a whole file in a tool result) keeps
// its start, marked with how much was cut.
inline constexpr std::size_t output_line_bound = 64 * 1024;

// The task forwarding one output stream of a builder.
struct OutputReader {
    runtime::Task<void> task;
    // Raised when the job stops waiting for it: the reader reports how much output it
    // leaves unshown, then reads on and drops the rest.
    std::shared_ptr<util::StopFlag> cut;
    std::future<void> cut_reported;
};

// Forwards a builder's output stream line by line, each within output_line_bound;
// with `capture`, the first session id found is stored on the job.
[[nodiscard]] OutputReader spawn_reader(BuildState const& state, std::string job_id, util::Fd stream,
                                        std::string stream_name, bool capture);
// Waits up to 3 s for a reader; one still running then (a descendant of the builder
// holds the pipe open) is cut off, with "output cut: N bytes not shown" in the log
// for what it had read or found waiting but not forwarded.
void drain_reader(std::optional<OutputReader>& reader);

// Keeps the usable job slots equal to the concurrency setting, until the slots close.
void reconcile_concurrency(BuildState const& state);
// Marks interrupted jobs whose demo meanwhile validated as succeeded.
void reconcile_startup_jobs(BuildState const& state);
// Both, on the task pool.
void start_background_tasks(BuildState const& state);

// Whether the job's builder is the app-owned one (the bare default name configured).
[[nodiscard]] bool is_managed(Settings const& settings, std::string_view provider);

}  // namespace build
