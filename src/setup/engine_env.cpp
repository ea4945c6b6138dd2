/*
 * Builds the environment that engine tools run in and runs such a tool to its end. The pairs are
 * made first, from the app's own folders, a stored key and the places where the tools were found,
 * and are then laid over a snapshot of the application's environment. Later layers win over
 * earlier ones, and names to be removed go last.
 */
#include "setup/engine_env.hpp"

#include "setup/app_data_root.hpp"
#include "setup/keys.hpp"
#include "setup/layout.hpp"
#include "util/settings.hpp"

#include <algorithm>

namespace setup {

EnvPairs engine_env() {
    auto toolchain = toolchain_root();
    for (auto const& folder :
         {engine_home("claude"), engine_home("codex"), toolchain / "npm-global", toolchain / "npm-cache"}) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    auto home = util::env_var("HOME").value_or(path_text(fallback_home()));

    EnvPairs pairs{
        {"HOME", home},
        {"USERPROFILE", home},
        {"CLAUDE_CONFIG_DIR", path_text(engine_home("claude"))},
        {"CODEX_HOME", path_text(engine_home("codex"))},
        {"IS_DEMO", "1"},
    };
    // An absent key and an empty one end the same way: none of the four names is added.
    if (auto key = read_key("google_places"); key && !key->empty()) {
        for (auto name :
             {"ZANDREL_GOOGLE_PLACES_KEY", "ZANDREL_PAGESPEED_KEY", "ORV_GOOGLE_PLACES_KEY", "ORV_PAGESPEED_KEY"})
            pairs.emplace_back(name, *key);
    }

    std::vector<std::string> folders;
    // A tool that cannot be resolved adds no folder, and two tools in one folder add it twice;
    // search_path drops the repeat.
    for (auto tool : tool_ids)
        if (auto executable = resolve_bin(tool))
            folders.push_back(path_text(std::filesystem::path(*executable).parent_path()));
    pairs.emplace_back("PATH", search_path(folders));
    pairs.emplace_back("NPM_CONFIG_PREFIX", path_text(toolchain / "npm-global"));
    pairs.emplace_back("NPM_CONFIG_CACHE", path_text(toolchain / "npm-cache"));
    return pairs;
}

std::string search_path(std::vector<std::string> const& folders) {
    std::vector<std::string> unique;
    for (auto const& folder : folders)
        if (std::ranges::find(unique, folder) == unique.end()) unique.push_back(folder);
    // The system folders come last, so an app-owned tool is found before a system one of the same
    // name.
    unique.emplace_back(system_path);
    std::string joined;
    // Folders "/a", "/b", "/a" give "/a:/b:" followed by the system folders.
    for (auto const& element : unique) joined += (joined.empty() ? "" : ":") + element;
    return joined;
}

void apply_pairs(util::Environment& environment, EnvPairs const& pairs) {
    for (auto const& [name, value] : pairs) environment.insert_or_assign(name, value);
}

Result<util::CapturedOutput> run_engine_tool(std::filesystem::path const& program, std::vector<std::string> const& args,
                                             std::span<std::string_view const> remove, std::chrono::milliseconds limit,
                                             util::StopFlag const* stop) {
    util::SpawnOptions options;
    options.program = program;
    options.args = args;
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    options.environment = util::environment_snapshot();
    apply_pairs(options.environment, engine_env());
    apply_pairs(options.environment, {{"NO_COLOR", "1"}, {"TERM", "dumb"}});
    // Removal follows both apply_pairs calls, so a listed name is gone whether it was inherited or
    // set above.
    for (auto name : remove) {
        if (auto found = options.environment.find(name); found != options.environment.end())
            options.environment.erase(found);
    }
    // Its own session, so a builder's helpers die with it when the limit passes.
    options.session = util::Session::new_session;
    return util::run_captured(std::move(options), limit, {}, stop);
}

}  // namespace setup
