#pragma once

#include "util/json.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct BuilderUpdateStatus {
    std::string name;
    bool ok = true;
    bool changed = false;
    std::string message;
    std::optional<std::string> version_before;
    std::optional<std::string> version_after;
};

struct BuildersPreflight {
    bool ok = true;
    std::string message;
    std::vector<BuilderUpdateStatus> tools;
};

[[nodiscard]] util::Json to_json(BuilderUpdateStatus const& status);
[[nodiscard]] util::Json to_json(BuildersPreflight const& preflight);

[[nodiscard]] BuilderUpdateStatus update_status(std::string_view tool, bool changed, std::string message,
                                                std::optional<std::string> before, std::optional<std::string> after);

// Installs the missing tools of the list and runs the builder updates that are due,
// one preflight at a time in the whole process. Blocking: run it on the blocking pool.
// Fails with "builder updater is unavailable" once a preflight ended abnormally.
[[nodiscard]] Result<BuildersPreflight> preflight_sync(std::vector<std::string> const& tools);

// The tools of a preflight for a provider: none gives node, claude, codex; "claude" or
// "codex" gives node and that builder; anything else fails with "unknown engine: ".
[[nodiscard]] Result<std::vector<std::string>> preflight_tools(std::optional<std::string> const& provider);

// The command: runs preflight_sync on the blocking pool and waits for it (call from a
// task). A failed blocking task gives "builder updater failed: " + its text.
[[nodiscard]] Result<BuildersPreflight> builders_preflight(std::optional<std::string> const& provider);

}  // namespace setup
