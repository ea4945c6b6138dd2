#include "app/shell_commands.hpp"

#include "app/scripts_root.hpp"
#include "setup/app_data_root.hpp"
#include "shell/opener.hpp"
#include "util/line_reader.hpp"
#include "util/quoted.hpp"

namespace app {

std::filesystem::path repo_root_or_cwd(shell::App const& app) {
    if (auto root = scripts_root(app)) return *root;
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return {};
    return cwd;
}

std::string join_path(std::string const& folder, std::string_view name) {
    if (folder.empty() || folder.ends_with('/')) return folder + std::string(name);
    return folder + "/" + std::string(name);
}

shell::Json app_paths(shell::App const& app) {
    auto root = repo_root_or_cwd(app).native();
    auto data = setup::app_data_root().native();
    return shell::Json{
        {"buildSettings", util::sanitize_utf8(join_path(root, "data/build-studio-settings.json"))},
        {"dbPath", util::sanitize_utf8(join_path(data, "zandrel.sqlite"))},
        {"repoRoot", util::sanitize_utf8(root)},
        {"sitesDir", util::sanitize_utf8(join_path(root, "public/sites"))},
    };
}

Status open_external(std::string const& url) {
    static constexpr std::string_view accepted[] = {"http://", "https://", "tel:", "mailto:"};
    bool allowed = false;
    for (auto prefix : accepted) allowed = allowed || url.starts_with(prefix);
    if (!allowed) return std::unexpected("refused to open url with unexpected scheme: " + util::quoted(url));
    if (auto opened = shell::run_opener(url); !opened) return std::unexpected("failed to open url: " + opened.error());
    return {};
}

}  // namespace app
