#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <string>
#include <utility>
#include <vector>

namespace app {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// Runs the data engine with the app-owned Node.js in the repository root and
// returns its standard output, whole. The arguments pass through unchanged;
// only the sub-commands that search places or check websites also get the
// tool environment. A failing run's message is its standard error.
[[nodiscard]] Result<std::string> run_engine(shell::App const& app, std::string const& website_ai_model,
                                             std::vector<std::string> const& args, EnvironmentPairs const& extra);

// Whether a sub-command gets the tool environment.
[[nodiscard]] bool wants_tool_environment(std::vector<std::string> const& args);

}  // namespace app
