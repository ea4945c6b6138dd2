#pragma once

#include "app/demo_server_state.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// Serves `folder` under the slug from now on, replacing an earlier folder. Any thread.
[[nodiscard]] Status register_demo_root(DemoServerState& state, std::string_view slug,
                                        std::filesystem::path const& folder);

// The preview server's base address ("http://127.0.0.1:<port>"), starting the
// server on first use. It serves the registered demo folders under
// "/sites/<slug>/" until the process ends. Any thread.
[[nodiscard]] Result<std::string> ensure_demo_server(DemoServerState& state);

}  // namespace app
