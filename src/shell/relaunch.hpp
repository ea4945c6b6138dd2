#pragma once

#include <filesystem>
#include <string>

namespace shell {

// The executable this process was started from, read on the first call, which the
// application makes while it starts. An update moves the installed application aside
// and the new one into this path; /proc/self/exe then names the old, removed file.
// Any thread.
[[nodiscard]] std::filesystem::path const& started_executable();

// Replaces this process with started_executable() and the arguments it was started
// with. Returns only when that fails, with the system's reason.
[[nodiscard]] std::string relaunch();

}  // namespace shell
