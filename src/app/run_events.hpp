#pragma once

#include "shell/app.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace app {

// The two flags of the quit confirmation. The process has one pair
// (quit_flags()); tests bring their own.
struct QuitFlags {
    // The user chose to quit while builds were queued or running; never cleared.
    std::atomic<bool> EXIT_CONFIRMED{false};
    // A quit-confirmation dialog is open.
    std::atomic<bool> DIALOG_OPEN{false};
};

[[nodiscard]] QuitFlags& quit_flags();

// Main thread: every close of a window hides it instead.
void on_window_event(shell::App const& app, shell::WindowEvent& event);

// Main thread: a second launch shows the main window; every exit request
// passes the quit confirmation over Build Studio's active jobs.
void handle_run_event(shell::App const& app, shell::RunEvent& event);

// The quit confirmation of one exit request, over the number of active jobs at
// that moment. With none, or once confirmed, `shut_down` runs and the exit goes
// on; otherwise the exit is held back and, unless one is open already, the
// dialog shows. A confirmed answer asks again for the same kind of exit (a
// restart stays a restart), which then passes. Main thread.
void confirm_exit(shell::App const& app, shell::RunEvent& request, QuitFlags& flags, std::size_t active_jobs,
                  std::function<void()> const& shut_down);

// The dialog's callback, on the dialog's own thread.
void answer_quit_dialog(shell::App const& app, QuitFlags& flags, bool confirmed, bool restart);

[[nodiscard]] std::string quit_confirmation_message(std::size_t active_jobs);
[[nodiscard]] shell::MessageDialog quit_confirmation_dialog(std::size_t active_jobs);

}  // namespace app
