#include "setup/preflight.hpp"

#include "runtime/spawn.hpp"
#include "setup/engine_env.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/limits.hpp"
#include "setup/update_check.hpp"
#include "setup/version.hpp"
#include "util/line_reader.hpp"

#include <mutex>

namespace setup {
namespace {

util::Json optional_text(std::optional<std::string> const& text) {
    return text ? util::Json(*text) : util::Json(nullptr);
}

// The process-wide preflight lock. `broken` is set when a preflight ended with an
// exception while holding it, and stays set for the process's life.
struct UpdateLock {
    std::mutex mutex;
    bool broken = false;
};

UpdateLock& update_lock() {
    static UpdateLock lock;
    return lock;
}

BuilderUpdateStatus install_missing(std::string_view tool, Result<std::string> (*install)(),
                                    std::optional<std::string> const& before, bool stamp) {
    auto installed = install();
    if (!installed)
        return {.name = std::string(tool),
                .ok = false,
                .changed = false,
                .message = installed.error(),
                .version_before = before,
                .version_after = std::nullopt};
    if (stamp) record_update_check(tool);
    return update_status(tool, true, std::move(*installed), before, tool_version_token(tool));
}

BuilderUpdateStatus check_node() {
    auto before = tool_version_token("node");
    if (resolve_bin("node")) return update_status("node", false, "Build runtime ready", before, before);
    return install_missing("node", install_node, before, false);
}

BuilderUpdateStatus check_claude() {
    auto before = tool_version_token("claude");
    if (!resolve_bin("claude")) return install_missing("claude", install_claude, before, true);
    if (!should_check_update("claude")) return update_status("claude", false, "Claude builder ready", before, before);
    record_update_check("claude");
    auto target = target_claude_version();
    if (!target)
        return update_status("claude", false,
                             "Could not check Claude update; using installed builder: " + target.error(), before,
                             before);
    if (before && *before == *target) return update_status("claude", false, "Claude builder ready", before, before);
    auto installed = install_claude();
    if (!installed)
        return update_status("claude", false, "Could not update Claude; using installed builder: " + installed.error(),
                             before, before);
    return update_status("claude", true, std::move(*installed), before, tool_version_token("claude"));
}

BuilderUpdateStatus check_codex() {
    auto before = tool_version_token("codex");
    auto codex = resolve_bin("codex");
    if (!codex) return install_missing("codex", install_codex, before, true);
    if (!should_check_update("codex")) return update_status("codex", false, "Codex builder ready", before, before);
    record_update_check("codex");
    std::unique_lock installing(install_mutex("codex"));
    auto run = run_engine_tool(*codex, {"update"}, api_key_names, update_time_limit());
    installing.unlock();
    if (!run)
        return update_status("codex", false, "Could not update Codex; using installed builder: " + run.error(), before,
                             before);
    if (!run->status.success()) {
        auto reason =
            last_nonempty_line(util::sanitize_utf8(run->standard_output) + util::sanitize_utf8(run->standard_error));
        return update_status(
            "codex", false,
            "Could not update Codex; using installed builder: " + reason.value_or(run->status.describe()), before,
            before);
    }
    auto after = tool_version_token("codex");
    if (after == before) return update_status("codex", false, "Codex builder ready", before, after);
    return update_status("codex", true, "Codex builder updated", before, after);
}

BuilderUpdateStatus check_tool(std::string_view tool) {
    if (tool == "node") return check_node();
    if (tool == "claude") return check_claude();
    if (tool == "codex") return check_codex();
    // Ollama and unknown names are never touched by a preflight.
    return update_status(tool, false, "Nothing to prepare", tool_version_token(tool), tool_version_token(tool));
}

}  // namespace

util::Json to_json(BuilderUpdateStatus const& status) {
    util::Json json = util::Json::object();
    json["name"] = status.name;
    json["ok"] = status.ok;
    json["changed"] = status.changed;
    json["message"] = status.message;
    json["versionBefore"] = optional_text(status.version_before);
    json["versionAfter"] = optional_text(status.version_after);
    return json;
}

util::Json to_json(BuildersPreflight const& preflight) {
    util::Json json = util::Json::object();
    json["ok"] = preflight.ok;
    json["message"] = preflight.message;
    json["tools"] = util::Json::array();
    for (auto const& tool : preflight.tools) json["tools"].push_back(to_json(tool));
    return json;
}

BuilderUpdateStatus update_status(std::string_view tool, bool changed, std::string message,
                                  std::optional<std::string> before, std::optional<std::string> after) {
    return {.name = std::string(tool),
            .ok = true,
            .changed = changed,
            .message = std::move(message),
            .version_before = std::move(before),
            .version_after = std::move(after)};
}

Result<BuildersPreflight> preflight_sync(std::vector<std::string> const& tools) {
    auto& lock = update_lock();
    std::lock_guard guard(lock.mutex);
    if (lock.broken) return std::unexpected("builder updater is unavailable");
    BuildersPreflight result;
    try {
        for (auto const& tool : tools) result.tools.push_back(check_tool(tool));
    } catch (...) {
        lock.broken = true;
        throw;
    }
    std::vector<std::string> changed;
    for (auto const& tool : result.tools) {
        if (!tool.ok && result.ok) {
            result.ok = false;
            result.message = tool.message;
        }
        if (tool.changed) changed.push_back(tool.name);
    }
    if (result.ok) {
        if (changed.empty()) {
            result.message = "Website builders ready";
        } else {
            result.message = "Updated ";
            for (std::size_t i = 0; i < changed.size(); ++i) result.message += (i ? ", " : "") + changed[i];
        }
    }
    return result;
}

Result<std::vector<std::string>> preflight_tools(std::optional<std::string> const& provider) {
    if (!provider) return std::vector<std::string>{"node", "claude", "codex"};
    if (*provider == "claude" || *provider == "codex") return unique_tool_names({"node", *provider});
    return std::unexpected("unknown engine: " + *provider);
}

Result<BuildersPreflight> builders_preflight(std::optional<std::string> const& provider) {
    auto tools = preflight_tools(provider);
    if (!tools) return std::unexpected(tools.error());
    auto task = runtime::spawn_blocking([tools = std::move(*tools)] { return preflight_sync(tools); });
    auto outcome = task.join();
    if (!outcome) return std::unexpected("builder updater failed: " + outcome.error());
    return std::move(*outcome);
}

}  // namespace setup
