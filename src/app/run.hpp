#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

namespace app {

// Assembles the application and runs its event loop; ends the process.
// Every fatal start-up failure ends it with status 101 and one line on
// standard error.
[[noreturn]] void run();

// The setup hook: runs once when the loop is ready, on the main thread.
[[nodiscard]] Status setup_app(shell::App const& app);

inline constexpr int fatal_exit_status = 101;
inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

}  // namespace app
