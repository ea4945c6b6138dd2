#pragma once

#include <filesystem>

namespace build {

// The builders find their skills as .claude/skills/<name>/SKILL.md in the folder
// they run in; the skills themselves live in scripts/skills/<folder>. For each
// skill folder whose SKILL.md declares a `name:`, links .claude/skills/<name> to
// it, unless something of that name is there already. Best effort: a read-only
// repository leaves the builders without the link, nothing else fails.
void install_builder_skills(std::filesystem::path const& repo_root);

}  // namespace build
