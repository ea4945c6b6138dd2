#include "build_studio/build_state.hpp"

#include "util/files.hpp"
#include "util/json.hpp"

#include <mutex>
#include <system_error>

namespace build {
namespace {

// Held around each read-change-write of the settings file: the writers run on
// different threads, and interleaved they would lose each other's key.
std::mutex settings_write_lock;

// The file's content, or nothing when any key has the wrong type.
std::optional<BuildStudioSettings> settings_from_json(util::Json const& json) {
    if (!json.is_object()) return std::nullopt;
    BuildStudioSettings settings;
    for (auto const& [key, value] : json.items()) {
        if (value.is_null()) continue;
        if (key == "outputRoot" || key == "websiteAiModel") {
            if (!value.is_string()) return std::nullopt;
            (key == "outputRoot" ? settings.output_root : settings.website_ai_model) = value.get<std::string>();
        } else if (key == "concurrency") {
            if (!value.is_number_unsigned()) return std::nullopt;
            settings.concurrency = value.get<std::uint64_t>();
        }
    }
    return settings;
}

}  // namespace

BuildStudioSettings load_settings(std::filesystem::path const& path) {
    auto text = util::read_file(path);
    if (!text) return {};
    auto json = util::parse_json_unique_keys(*text);
    if (!json) return {};
    return settings_from_json(*json).value_or(BuildStudioSettings{});
}

Status save_settings(std::filesystem::path const& path, BuildStudioSettings const& settings) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected("failed to create build settings folder: " + error.message());
    auto json = util::Json::object();
    if (settings.output_root) json["outputRoot"] = *settings.output_root;
    if (settings.concurrency) json["concurrency"] = *settings.concurrency;
    if (settings.website_ai_model) json["websiteAiModel"] = *settings.website_ai_model;
    // Through a sibling file: a write cut short must not leave the user's folder
    // and concurrency choices truncated away.
    if (auto written = util::write_file_atomic(path, util::dump_pretty(json)); !written)
        return std::unexpected("failed to save build settings: " + written.error());
    return {};
}

Status update_settings(std::filesystem::path const& path, std::function<void(BuildStudioSettings&)> const& change) {
    std::lock_guard lock(settings_write_lock);
    auto settings = load_settings(path);
    change(settings);
    return save_settings(path, settings);
}

void migrate_legacy_state_file(std::filesystem::path const& repo_root, std::filesystem::path const& app_data,
                               std::string_view name) {
    std::error_code error;
    auto legacy = repo_root / "data" / name;
    auto target = app_data / name;
    if (std::filesystem::exists(target, error)) return;  // a failed query counts as missing
    if (!std::filesystem::is_regular_file(legacy, error) || error) return;
    std::filesystem::create_directories(app_data, error);
    std::filesystem::copy_file(legacy, target, error);
}

}  // namespace build
