#include "app/engine_runner.hpp"

#include "app/scripts_root.hpp"
#include "build_studio/website_ai_paths.hpp"
#include "setup/app_data_root.hpp"
#include "setup/engine_env.hpp"
#include "setup/layout.hpp"
#include "util/argument_limit.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <chrono>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

void create_folder(std::filesystem::path const& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

std::string text_of(std::filesystem::path const& path) {
    return util::sanitize_utf8(path.native());
}

// A Node that is gone or may not be run is one Settings can install again; a
// start that failed for any other cause (no descriptors, no memory) is not.
bool runnable(std::string const& program) {
    struct stat info {};
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

// Every text of the interface reaches the engine here as one argument (a note, a
// contact field, the areas of a search), and one longer than an argument may carry
// would keep Node from starting at all.
Status fits_one_argument(std::vector<std::string> const& args) {
    auto limit = util::max_argument_bytes();
    for (auto const& arg : args)
        if (arg.size() > limit)
            return std::unexpected("This text is too long: it holds " + std::to_string(arg.size()) +
                                   " bytes, and at most " + std::to_string(limit) + " bytes (" +
                                   std::to_string((limit + 1) / 1024) +
                                   " KiB) can go to the data engine in one piece. Shorten it and try again.");
    return {};
}

}  // namespace

bool wants_tool_environment(std::vector<std::string> const& args) {
    if (args.empty()) return false;
    auto const& sub_command = args.front();
    return sub_command == "discover" || sub_command == "quick-check" || sub_command == "crawl-website" ||
           sub_command == "location-suggestions";
}

Result<std::string> run_engine(shell::App const& app, std::string const& website_ai_model,
                               std::vector<std::string> const& args, EnvironmentPairs const& extra) {
    if (auto fits = fits_one_argument(args); !fits) return std::unexpected(fits.error());
    auto root = scripts_root(app);
    if (!root) return std::unexpected(std::string("could not locate the bundled engine scripts"));
    auto node = setup::resolve_bin("node");
    if (!node) return std::unexpected(std::string("Zandrel is still preparing its local build runtime."));

    auto db_path = setup::app_data_root() / "zandrel.sqlite";
    create_folder(db_path.parent_path());
    auto data_folder = db_path.has_parent_path() ? db_path.parent_path() : *root / "data";
    auto artifacts = data_folder / "artifacts";
    auto browsers = data_folder / "playwright-browsers";
    create_folder(artifacts);
    create_folder(browsers);

    util::SpawnOptions options;
    options.program = *node;
    options.args = {"--experimental-strip-types", "scripts/prospects.mts"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.folder = *root;
    options.environment = util::environment_snapshot();
    auto set = [&](std::string const& name, std::string const& value) { options.environment[name] = value; };
    set("ZANDREL_DB_PATH", text_of(db_path));
    set("ZANDREL_ARTIFACTS_DIR", text_of(artifacts));
    set("PLAYWRIGHT_BROWSERS_PATH", text_of(browsers));
    set("ZANDREL_WEBSITE_AI_MODEL", website_ai_model);
    set("ZANDREL_OLLAMA_HOST", build::ollama_base_url());
    set("OLLAMA_MODELS", text_of(build::website_ai_ollama_models_dir()));
    if (wants_tool_environment(args))
        for (auto const& [name, value] : setup::engine_env()) set(name, value);
    for (auto const& [name, value] : extra) set(name, value);

    // The engine has no time limit of its own: a long discovery may take minutes.
    auto output = util::run_captured(std::move(options), std::chrono::hours(24 * 365));
    if (!output) {
        auto lead = runnable(*node) ? "failed to run Node: " : "failed to run Node (is it installed via Settings?): ";
        return std::unexpected(lead + util::system_cause(output.error()));
    }
    if (!output->status.success()) return std::unexpected(util::sanitize_utf8(output->standard_error));
    return util::sanitize_utf8(output->standard_output);
}

}  // namespace app
