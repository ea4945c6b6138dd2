#pragma once

#include "util/result.hpp"

#include <string>
#include <vector>

namespace shell {

// Any thread: shows `paths` in the desktop's file manager, each selected in its folder;
// where no file manager takes the request, hands each path's folder to the system opener.
// Fails when neither showed them.
[[nodiscard]] Status reveal_items(std::vector<std::string> const& paths);

}  // namespace shell
