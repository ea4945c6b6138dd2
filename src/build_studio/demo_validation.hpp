#pragma once

#include "build_studio/job_info.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// One row of the data engine's demo listing, as validation reads it.
struct DemoRecord {
    std::string id;
    std::string static_path;  // absolute or relative to the repository root
    std::optional<std::string> preview_image_path;

    bool operator==(DemoRecord const&) const = default;
};

// The smallest index page and preview image that count as a real build, and the
// largest page that is read to check it.
inline constexpr std::uintmax_t min_index_bytes = 512;
inline constexpr std::uintmax_t min_preview_bytes = 1024;
inline constexpr std::uintmax_t max_index_bytes = std::uintmax_t(16) << 20;

// The engine's listing: an array of rows, each an object (other keys ignored) or an
// array of exactly [id, staticPath, previewImagePath]. One unreadable row, or a key
// given twice, makes the whole listing unreadable; the error is the reader's message.
[[nodiscard]] Result<std::vector<DemoRecord>> parse_demo_list(std::string_view text);

// The functions below run the data engine with the app-owned Node.js in
// `repo_root` and wait for it without a time limit: call them from a task thread,
// never the main thread. They keep no state and may run side by side. Once `stop`
// is raised no run starts, and one under way ends at once with the processes it
// started; it then counts as a run that could not be made.

// The demos registered for the prospect (all of them without an id), newest first.
[[nodiscard]] Result<std::vector<DemoRecord>> list_registered_demos(std::filesystem::path const& repo_root,
                                                                    std::optional<std::string> const& prospect_id,
                                                                    util::StopFlag const& stop);

// The id of the prospect's newest registered demo; nothing when it has none.
[[nodiscard]] Result<std::optional<std::string>> latest_registered_demo_id(std::filesystem::path const& repo_root,
                                                                           std::string_view prospect_id,
                                                                           util::StopFlag const& stop);

// Checks the prospect's newest demo against the build contract: registered by this
// job (not `previous_demo_id`), a substantial index page without placeholder copy,
// inside `output_root` when one is given, and a real preview image. The folder
// and its page are opened by the rule the preview server keeps, so a demo that
// passes is one the server opens. Gives the demo's staticPath as the engine
// registered it, or the first failed check.
[[nodiscard]] Result<std::string> validate_registered_demo(std::filesystem::path const& repo_root,
                                                           std::string_view prospect_id,
                                                           std::optional<std::string> const& previous_demo_id,
                                                           std::optional<std::string> const& output_root,
                                                           util::StopFlag const& stop);

// Adds a note to the prospect and waits for the engine to end. Best effort: a
// missing Node.js or a failing run is not reported.
void add_build_note(std::filesystem::path const& repo_root, std::string_view prospect_id, std::string_view body,
                    util::StopFlag const& stop);

// Why a failed job failed: its error when it has one, else its exit code, else that
// there was none.
[[nodiscard]] std::string failure_reason(std::optional<std::string> const& error,
                                         std::optional<std::int32_t> exit_code);

// The notes of a failed and of a stopped job.
[[nodiscard]] std::string failure_note(JobInfo const& job, std::string_view reason);
[[nodiscard]] std::string stop_note(JobInfo const& job);

}  // namespace build
