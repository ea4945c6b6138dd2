#include "setup/installers.hpp"

namespace setup {

util::Json to_json(ToolInstallResult const& result) {
    util::Json json = util::Json::object();
    json["ok"] = result.ok;
    json["message"] = result.message;
    json["log"] = result.log;
    return json;
}

ToolInstallResult tool_install(std::string_view name) {
    Result<std::string> outcome;
    if (name == "node")
        outcome = install_node();
    else if (name == "claude")
        outcome = install_claude();
    else if (name == "codex")
        outcome = install_codex();
    else if (name == "ollama")
        outcome = install_ollama();
    else
        return {.ok = false, .message = "unknown tool: " + std::string(name), .log = {}};
    if (!outcome) return {.ok = false, .message = outcome.error(), .log = {}};
    return {.ok = true, .message = std::move(*outcome), .log = {}};
}

}  // namespace setup
