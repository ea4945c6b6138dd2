#include "app/scripts_root.hpp"

#include "util/settings.hpp"

namespace app {
namespace {

bool holds_engine(std::filesystem::path const& folder) {
    std::error_code error;
    return std::filesystem::exists(folder / "scripts/prospects.mts", error);
}

}  // namespace

std::optional<std::filesystem::path> resource_dir() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable.parent_path();
}

std::optional<std::filesystem::path> scripts_root(shell::App const&) {
    if (auto resources = resource_dir(); resources && holds_engine(*resources)) return *resources;
    for (auto name : {"ZANDREL_REPO_DIR", "ORV_REPO_DIR"})
        if (auto folder = util::env_var(name); folder && holds_engine(*folder)) return std::filesystem::path(*folder);
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    for (;;) {
        if (holds_engine(folder)) return folder;
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        folder = folder.parent_path();
    }
}

}  // namespace app
