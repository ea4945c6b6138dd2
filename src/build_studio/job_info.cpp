/*
 * Turns job records into JSON and back, and reads a journal of them. Writing goes through to_json
 * alone; reading starts in parse_journal, which hands each array entry to job_from_json, and that
 * checks each field with the small typed readers at the top. The first failed check ends the
 * reading, and its message is passed up unchanged as the error. The key names are spelled out
 * separately in to_json and job_from_json, so a renamed key has to change in both. Nothing is
 * shared between calls.
 */
#include "build_studio/job_info.hpp"

#include <charconv>
#include <utility>

namespace build {
namespace {

// Tests whether a value is present, not what it is: an exit code of 0 is written as 0, and only an
// empty optional becomes null.
util::Json optional_json(auto const& value) {
    return value ? util::Json(*value) : util::Json(nullptr);
}

// A null counts as present but is not a string, so it gets the type error rather than the
// missing-field one. An empty string is accepted.
Result<std::string> required_text(util::Json const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!found->is_string()) return std::unexpected(std::string("`") + key + "` must be a string");
    return found->get<std::string>();
}

// Absent and null both give an empty optional inside a successful result, so callers must test the
// result for an error first and only then look at the optional.
Result<std::optional<std::string>> optional_text(util::Json const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(std::string("`") + key + "` must be a string or null");
    return std::optional<std::string>(found->get<std::string>());
}

// An integer of the JSON text that T can hold; fractions are refused.
template <class T>
std::optional<T> integer_in_range(util::Json const& value) {
    // Unsigned values are taken first because a number above the signed 64-bit maximum would not
    // survive being read as int64_t. The signed branch then serves negatives: -1 fits an int32_t
    // exit code but is refused for an unsigned seq.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (std::in_range<T>(number)) return static_cast<T>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (std::in_range<T>(number)) return static_cast<T>(number);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> seq_of_job_id(std::string_view id) {
    if (!id.starts_with("job-")) return std::nullopt;
    id.remove_prefix(4);
    std::uint64_t seq = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), seq);
    // The digits must fill the whole rest of the id: "job-12" gives 12, while "job-", "job-12x",
    // "job--1" and a number beyond 64 bits give nothing. Leading zeros pass, so "job-007" gives 7.
    if (id.empty() || error != std::errc() || end != id.data() + id.size()) return std::nullopt;
    return seq;
}

bool is_open(JobInfo const& job) {
    return job.status == status_queued || job.status == status_running;
}

util::Json to_json(JobInfo const& job) {
    return util::Json{{"id", job.id},
                      {"seq", job.seq},
                      {"prospectId", job.prospect_id},
                      {"prospectName", job.prospect_name},
                      {"status", job.status},
                      {"exitCode", optional_json(job.exit_code)},
                      {"error", optional_json(job.error)},
                      {"provider", job.provider},
                      {"reasoning", job.reasoning},
                      {"designTier", job.design_tier},
                      {"outputRoot", job.output_root},
                      {"sessionId", optional_json(job.session_id)},
                      {"previousDemoId", optional_json(job.previous_demo_id)},
                      {"attempts", job.attempts}};
}

Result<JobInfo> job_from_json(util::Json const& value) {
    if (!value.is_object()) return std::unexpected(std::string("a job must be an object"));
    JobInfo job;
    // Each pair holds a pointer into `job`, so the assignment through `field` fills the record
    // itself. The status text is stored as it comes; one that is neither queued nor running makes
    // is_open false.
    for (auto [key, field] : {std::pair{"id", &job.id}, std::pair{"prospectId", &job.prospect_id},
                              std::pair{"prospectName", &job.prospect_name}, std::pair{"status", &job.status},
                              std::pair{"provider", &job.provider}, std::pair{"reasoning", &job.reasoning},
                              std::pair{"designTier", &job.design_tier}, std::pair{"outputRoot", &job.output_root}}) {
        auto text = required_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    auto seq = value.find("seq");
    if (seq == value.end()) return std::unexpected(std::string("missing field `seq`"));
    auto seq_value = integer_in_range<std::uint64_t>(*seq);
    if (!seq_value) return std::unexpected(std::string("`seq` must be an unsigned 64-bit integer"));
    job.seq = *seq_value;

    if (auto code = value.find("exitCode"); code != value.end() && !code->is_null()) {
        auto code_value = integer_in_range<std::int32_t>(*code);
        if (!code_value) return std::unexpected(std::string("`exitCode` must be a 32-bit integer or null"));
        job.exit_code = *code_value;
    }
    for (auto [key, field] : {std::pair{"error", &job.error}, std::pair{"sessionId", &job.session_id},
                              std::pair{"previousDemoId", &job.previous_demo_id}}) {
        auto text = optional_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    // Unlike exitCode, a null here is an error: only a missing key keeps the default of 1.
    if (auto attempts = value.find("attempts"); attempts != value.end()) {
        auto attempts_value = integer_in_range<std::uint32_t>(*attempts);
        if (!attempts_value) return std::unexpected(std::string("`attempts` must be an unsigned 32-bit integer"));
        job.attempts = *attempts_value;
    }
    return job;
}

// An empty array is a valid journal and gives an empty list, which callers can tell from an error.
// Records keep the order of the array.
Result<std::vector<JobInfo>> parse_journal(std::string_view text) {
    auto json = util::parse_json_unique_keys(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_array()) return std::unexpected(std::string("the journal must be an array"));
    std::vector<JobInfo> jobs;
    for (auto const& entry : *json) {
        auto job = job_from_json(entry);
        if (!job) return std::unexpected(job.error());
        jobs.push_back(std::move(*job));
    }
    return jobs;
}

}  // namespace build
