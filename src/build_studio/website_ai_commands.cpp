/*
 * Turns the BuildState calls about the website AI into JSON or one error text. Choosing a model
 * runs on the caller's thread, while status and download run on the blocking pool and are joined
 * before returning. A download's outcome is therefore nested: the task may fail, or the pull
 * inside it.
 */
#include "build_studio/website_ai_commands.hpp"

#include "runtime/spawn.hpp"

#include <string>

namespace build {

Result<util::Json> set_website_ai_model_command(BuildState const& state, std::string_view model) {
    auto config = state.set_website_ai_model(model);
    if (!config) return std::unexpected(std::move(config).error());
    return to_json(*config);
}

Result<util::Json> website_ai_status_command(BuildState const& state) {
    auto status = runtime::spawn_blocking([state] { return state.website_ai_status(); }).join();
    if (!status) return std::unexpected("website AI status task failed: " + status.error());
    return to_json(*status);
}

Result<util::Json> website_ai_pull_command(BuildState const& state, std::string_view model,
                                           std::function<void(WebsiteAiPullProgress const&)> const& emit) {
    // The blocking work is awaited here, so it may use `emit` by reference.
    auto pulled = runtime::spawn_blocking([state, model = std::string(model), &emit] {
                      return state.pull_website_ai_model(model, emit);
                  }).join();
    if (!pulled) return std::unexpected("website AI download task failed: " + pulled.error());
    if (!*pulled) {
        // An unknown model has no row to build a record from, so it yields just the returned
        // error.
        if (auto row = website_ai_model_def(model))
            emit(website_ai_pull_progress(*row, PullStatus::failed, pulled->error()));
        return std::unexpected(std::move(*pulled).error());
    }
    return to_json(**pulled);
}

}  // namespace build
