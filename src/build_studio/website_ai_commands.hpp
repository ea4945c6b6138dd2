#pragma once

// The three website AI commands, each ready for one line of the command table.

#include "build_studio/build_state.hpp"
#include "build_studio/website_ai.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <functional>
#include <string_view>

namespace build {

inline constexpr char website_ai_pull_progress_event[] = "website-ai:pull-progress";

// `build_set_website_ai_model` (main thread): the new BuildConfig, or the message of
// set_website_ai_model.
[[nodiscard]] Result<util::Json> set_website_ai_model_command(BuildState const& state, std::string_view model);

// `website_ai_status`: works the status out on the blocking pool and waits for it (call
// from a task). Fails only when that work itself fails:
// "website AI status task failed: " + the runtime's description.
[[nodiscard]] Result<util::Json> website_ai_status_command(BuildState const& state);

// `website_ai_pull_model`: the download on the blocking pool, awaited (call from a
// task). `emit` gets every progress record, on the download's thread; when the download
// fails for a known model one last "failed" record follows with its message. A failure
// of the blocking work itself: "website AI download task failed: " + its description.
[[nodiscard]] Result<util::Json> website_ai_pull_command(BuildState const& state, std::string_view model,
                                                         std::function<void(WebsiteAiPullProgress const&)> const& emit);

}  // namespace build
