#pragma once

#include "util/process.hpp"
#include "util/result.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The environment pairs for builder and data-engine children, in the order they are
// applied: HOME, USERPROFILE, CLAUDE_CONFIG_DIR, CODEX_HOME, IS_DEMO, the Google key
// (four names, all or none), PATH (app-owned tool folders, then the system folders;
// never the user's PATH), NPM_CONFIG_PREFIX, NPM_CONFIG_CACHE. Creates the two engine
// homes and the npm folders (failures ignored) and reads the keychain each call.
// Never fails. Any thread.
[[nodiscard]] EnvPairs engine_env();

// The tool folders, each exact text once in first-seen order, then the system folders.
[[nodiscard]] std::string search_path(std::vector<std::string> const& folders);

// Sets every pair in order, replacing inherited values of the same name.
void apply_pairs(util::Environment& environment, EnvPairs const& pairs);

// The names every builder run drops from the application's own environment.
inline constexpr std::array<std::string_view, 3> api_key_names{"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "CODEX_API_KEY"};

// Runs a builder command line to its end: the application's environment, then the
// pairs of engine_env, NO_COLOR=1 and TERM=dumb, with `remove` taken out; no input;
// both outputs collected. A run that passes `limit` is killed and fails with
// "<program> did not answer within N s", as does one still running when `stop` is
// raised ("<program> was stopped"). A non-zero exit is not a failure here.
[[nodiscard]] Result<util::CapturedOutput> run_engine_tool(std::filesystem::path const& program,
                                                           std::vector<std::string> const& args,
                                                           std::span<std::string_view const> remove,
                                                           std::chrono::milliseconds limit,
                                                           util::StopFlag const* stop = nullptr);

}  // namespace setup
