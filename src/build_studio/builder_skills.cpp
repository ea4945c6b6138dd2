#include "build_studio/builder_skills.hpp"

#include "setup/text.hpp"
#include "util/files.hpp"

#include <optional>
#include <string>
#include <system_error>

namespace build {
namespace {

namespace fs = std::filesystem;

// The `name:` of a skill's front matter: the block between the first two "---" lines.
std::optional<std::string> declared_name(fs::path const& skill_file) {
    auto text = util::read_file(skill_file);
    if (!text) return std::nullopt;
    auto lines = setup::split_lines(*text);
    if (lines.empty() || setup::trim(lines[0]) != "---") return std::nullopt;
    for (std::size_t i = 1; i < lines.size() && setup::trim(lines[i]) != "---"; ++i) {
        auto line = setup::trim(lines[i]);
        if (!line.starts_with("name:")) continue;
        auto name = std::string(setup::trim(line.substr(5)));
        // A name becomes a folder name: nothing that could leave .claude/skills.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace

void install_builder_skills(fs::path const& repo_root) {
    std::error_code error;
    auto skills = repo_root / "scripts" / "skills";
    fs::directory_iterator folders(skills, error);
    if (error) return;
    auto links = repo_root / ".claude" / "skills";
    for (auto const& entry : folders) {
        if (!entry.is_directory(error)) continue;
        auto name = declared_name(entry.path() / "SKILL.md");
        if (!name) continue;
        auto link = links / *name;
        if (fs::symlink_status(link, error).type() != fs::file_type::not_found) continue;
        fs::create_directories(links, error);
        // Relative, so the checkout can move.
        fs::create_directory_symlink(fs::path("../../scripts/skills") / entry.path().filename(), link, error);
    }
}

}  // namespace build
