#pragma once

#include "util/json.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// One build job, as replies, "build:status" and the journal carry it.
struct JobInfo {
    std::string id;  // "job-" + seq
    std::uint64_t seq = 0;
    std::string prospect_id;
    std::string prospect_name;
    std::string status;  // see the status names below
    std::optional<std::int32_t> exit_code{};
    std::optional<std::string> error{};
    std::string provider;   // "claude" or "codex"
    std::string reasoning;  // "low" … "max"
    std::string design_tier;
    std::string output_root;  // canonical website output folder, as text
    std::optional<std::string> session_id{};
    std::optional<std::string> previous_demo_id{};
    std::uint32_t attempts = 1;

    bool operator==(JobInfo const&) const = default;
};

inline constexpr std::string_view status_queued = "queued";
inline constexpr std::string_view status_running = "running";
inline constexpr std::string_view status_succeeded = "succeeded";
inline constexpr std::string_view status_failed = "failed";
inline constexpr std::string_view status_stopped = "stopped";
inline constexpr std::string_view status_interrupted = "interrupted";

// N of an id "job-N", the seq it was made for.
[[nodiscard]] std::optional<std::uint64_t> seq_of_job_id(std::string_view id);

// Queued or running: a prospect has at most one such job.
[[nodiscard]] bool is_open(JobInfo const& job);

// All 14 keys in wire order, an absent value as null.
[[nodiscard]] util::Json to_json(JobInfo const& job);

// The journal's reader of one record: the nine required keys with their types,
// the optional ones null or absent, attempts 1 when absent; unknown keys ignored.
[[nodiscard]] Result<JobInfo> job_from_json(util::Json const& value);

// The journal: an array of records; one bad entry (or a key given twice) makes
// the whole text unreadable.
[[nodiscard]] Result<std::vector<JobInfo>> parse_journal(std::string_view text);

}  // namespace build
