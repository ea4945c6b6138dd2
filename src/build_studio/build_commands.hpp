#pragma once

#include "build_studio/build_request.hpp"
#include "build_studio/build_state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// Checked in this order: values, the Full Disk Access gate (app-owned builder),
// the builders preflight, builder access (app-owned builder); then one job per
// request, the first failure ending the command. Call from a task.
[[nodiscard]] Result<std::vector<JobInfo>> build_start(BuildState const& state,
                                                       std::vector<BuildRequest> const& requests,
                                                       std::string_view provider, std::string_view reasoning,
                                                       std::string_view design_tier);
// Raises the job's stop flag; an unknown or finished job is no failure.
void build_stop(BuildState const& state, std::string const& job_id);
// An interrupted job queued again, keeping its builder session when it can be continued.
[[nodiscard]] Result<std::optional<JobInfo>> build_resume(BuildState const& state, std::string const& job_id);
// A new job with the old one's settings, or the prospect's open job.
[[nodiscard]] Result<std::optional<JobInfo>> build_retry(BuildState const& state, std::string const& job_id);
[[nodiscard]] std::vector<JobInfo> build_list(BuildState const& state);
// Removes the finished jobs (not queued, running or interrupted).
void build_clear(BuildState const& state);

[[nodiscard]] Status validate_provider_reasoning(std::string_view provider, std::string_view reasoning);
[[nodiscard]] Status validate_design_tier(std::string_view tier);

}  // namespace build
