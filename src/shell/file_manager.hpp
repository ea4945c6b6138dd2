#pragma once

#include "util/result.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace shell {

// Any thread: asks the desktop's file manager, the owner of org.freedesktop.FileManager1
// on the session bus, to show `paths` selected in their folders, and waits at most
// `limit` for its answer. False, with nothing asked, when no session bus answers or no
// one owns that name; D-Bus activation never starts a file manager for it.
[[nodiscard]] Result<bool> show_items_in_file_manager(std::vector<std::string> const& paths,
                                                      std::chrono::milliseconds limit);

}  // namespace shell
