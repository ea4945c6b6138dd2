#pragma once

#include "util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace setup {

struct ToolStatus {
    std::string name;
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
};

[[nodiscard]] util::Json to_json(ToolStatus const& status);
[[nodiscard]] util::Json to_json(std::vector<ToolStatus> const& statuses);

// One row per tool, in the order node, claude, codex, ollama; the version runs happen
// one after the other, each under a time limit. Never fails. Any thread.
[[nodiscard]] std::vector<ToolStatus> tool_status();

}  // namespace setup
