#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The Content-Security-Policy of the application's own pages: everything
// from the application's own origin, images and fonts also from data and
// blob addresses, and frames only from the application and the given
// origins (such as "http://127.0.0.1:41234"). `script_hashes` are added to
// the script sources as they are ("'sha256-...'").
[[nodiscard]] std::string content_security_policy(std::vector<std::string> const& frame_origins,
                                                  std::vector<std::string> const& script_hashes);

// Whether `origin` may stand in a policy: "http://127.0.0.1:" and a port.
[[nodiscard]] bool is_frame_origin(std::string_view origin);

}  // namespace shell
