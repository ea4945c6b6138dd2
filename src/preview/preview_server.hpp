#pragma once

#include "preview/demo_server_state.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace preview {

// Serves `folder` under the slug from now on, replacing an earlier folder; a
// link in the folder's own place is served only while it resolves inside
// `output_root`. Any thread.
[[nodiscard]] Status register_demo_root(DemoServerState& state, std::string_view slug,
                                        std::filesystem::path const& folder,
                                        std::optional<std::filesystem::path> const& output_root);

// The address the preview server will listen on ("http://127.0.0.1:<port>"),
// bound now without serving yet, so that the application's pages can be told
// it before the first demo is opened. Any thread.
[[nodiscard]] Result<std::string> reserve_demo_address(DemoServerState& state);

// The preview server's base address ("http://127.0.0.1:<port>"), starting the
// server on first use. It serves the registered demo folders under
// "/sites/<slug>/" until the state is destroyed, which stops it and ends its
// threads (the application keeps its state until it ends). Any thread.
[[nodiscard]] Result<std::string> ensure_demo_server(DemoServerState& state);

}  // namespace preview
