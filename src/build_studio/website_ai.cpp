/*
 * Holds the one-model catalogue, writes the website AI records as JSON, and implements the
 * BuildState calls that select the model and report its state. Each lookup goes through the same
 * `gemma4` row, so the stored choice, the tag sought on the server and the suggested pull command
 * agree. A status call takes the base address, asks that server for its model names, tries to
 * start the service if there is no answer, and fills a record for to_json. The selected choice
 * lives in the settings file and in memory, and is written in that order.
 */
#include "build_studio/website_ai.hpp"

#include "build_studio/ollama_service.hpp"
#include "build_studio/website_ai_paths.hpp"
#include "setup/layout.hpp"

#include <algorithm>

namespace build {
namespace {

// The tag is matched exactly against the names the server lists, so changing it here makes a model
// downloaded under the former tag count as not installed.
WebsiteAiModelDef const gemma4{"gemma4", "Gemma 4 12B", "gemma4:12b-it-q4_K_M"};

// An absent value becomes an explicit null, so the key is still sent: a step without counts has
// "completed", "total" and "percent" all null.
util::Json optional_json(auto const& value) {
    return value ? util::Json(*value) : util::Json(nullptr);
}

// The installed names once the server answers, after starting the app-owned one if
// need be. Without an app-owned runtime nothing is started: installing it is the
// download's job.
std::optional<std::vector<std::string>> installed_models(std::string const& base) {
    if (auto listed = ollama_model_names(base)) return std::move(*listed);
    if (!setup::resolve_bin("ollama") || !ensure_ollama_service(base)) return std::nullopt;
    // The first listing failed, so the names are asked for again now that the service is up; a
    // second failure counts as not running.
    if (auto listed = ollama_model_names(base)) return std::move(*listed);
    return std::nullopt;
}

}  // namespace

Result<WebsiteAiModelDef> website_ai_model_def(std::string_view text) {
    // Unknown text normalises to no value, which compares unequal to every string and so falls
    // through to the error.
    if (normalize_website_ai_model(text) == gemma4.choice) return gemma4;
    return std::unexpected(std::string(unknown_website_ai_model_error));
}

std::string_view pull_status_name(PullStatus status) {
    switch (status) {
        case PullStatus::starting:
            return "starting";
        case PullStatus::downloading:
            return "downloading";
        case PullStatus::fallback:
            return "fallback";
        case PullStatus::complete:
            return "complete";
        case PullStatus::failed:
            return "failed";
    }
    return "failed";
}

WebsiteAiPullProgress website_ai_pull_progress(WebsiteAiModelDef const& row, PullStatus status, std::string message,
                                               std::optional<std::uint64_t> completed,
                                               std::optional<std::uint64_t> total) {
    WebsiteAiPullProgress progress{row.choice, row.model, status, std::move(message), completed, total, std::nullopt};
    if (completed && total && *total != 0) {
        // Dividing as integers would give 0 until the very end, hence the doubles: 3 of 4 gives
        // 75.0. A count that overshoots, such as 5 of 4, gives 125 and is held at 100.
        double share = static_cast<double>(*completed) / static_cast<double>(*total) * 100.0;
        progress.percent = std::clamp(share, 0.0, 100.0);
    }
    return progress;
}

util::Json to_json(WebsiteAiModelStatus const& status) {
    util::Json json = util::Json::object();
    json["choice"] = status.choice;
    json["label"] = status.label;
    json["model"] = status.model;
    json["pullCommand"] = status.pull_command;
    json["installed"] = status.installed;
    return json;
}

util::Json to_json(WebsiteAiStatus const& status) {
    util::Json json = util::Json::object();
    json["running"] = status.running;
    json["baseUrl"] = status.base_url;
    json["installUrl"] = status.install_url;
    json["selected"] = status.selected;
    json["models"] = util::Json::array();
    for (auto const& model : status.models) json["models"].push_back(to_json(model));
    json["message"] = status.message;
    return json;
}

util::Json to_json(WebsiteAiPullProgress const& progress) {
    util::Json json = util::Json::object();
    json["choice"] = progress.choice;
    json["model"] = progress.model;
    json["status"] = pull_status_name(progress.status);
    json["message"] = progress.message;
    json["completed"] = optional_json(progress.completed);
    json["total"] = optional_json(progress.total);
    json["percent"] = optional_json(progress.percent);
    return json;
}

util::Json to_json(WebsiteAiPullResult const& result) {
    util::Json json = util::Json::object();
    json["ok"] = result.ok;
    json["message"] = result.message;
    json["config"] = to_json(result.config);
    json["status"] = to_json(result.status);
    return json;
}

Result<BuildConfig> BuildState::set_website_ai_model(std::string_view model) const {
    // The normalised id, not the caller's spelling, goes to both the file and memory.
    auto choice = normalize_website_ai_model(model);
    if (!choice) return std::unexpected(std::string(unknown_website_ai_model_error));
    // The file first: when it cannot be written, the choice in memory stays as it was.
    auto saved = update_settings(inner_->settings_path,
                                 [&](BuildStudioSettings& settings) { settings.website_ai_model = *choice; });
    if (!saved) return std::unexpected(saved.error());
    {
        // The inner block releases the mutex before config() is called, so that call runs without
        // this lock held.
        std::lock_guard lock(inner_->website_ai_choice_mutex);
        inner_->website_ai_choice = *choice;
    }
    return config();
}

WebsiteAiStatus BuildState::website_ai_status() const {
    WebsiteAiStatus status;
    status.selected = website_ai_model();
    // Read once and passed on, so the address reported is the one that was asked even if the
    // environment changes meanwhile.
    status.base_url = ollama_base_url();
    auto names = installed_models(status.base_url);
    status.running = names.has_value();
    WebsiteAiModelStatus row{gemma4.choice, gemma4.label, gemma4.model, "ollama pull " + gemma4.model, false};
    if (names) {
        row.installed = std::ranges::find(*names, gemma4.model) != names->end();
        status.message = row.installed
                             ? "Local website AI is downloaded and ready for full Website Check."
                             : "Download local website AI to enable full Website Check with screenshots and page "
                               "reasoning.";
    } else {
        status.message = "Local website AI is not set up yet. Download it to enable full Website Check.";
    }
    status.models.push_back(std::move(row));
    return status;
}

}  // namespace build
