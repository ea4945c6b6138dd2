#include "app/run_events.hpp"

#include "build_studio/build_state.hpp"
#include "status_menu/status_menu.hpp"

namespace app {

QuitFlags& quit_flags() {
    static QuitFlags flags;
    return flags;
}

void on_window_event(shell::App const& app, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    // The application lives on behind its status-bar item.
    (void)app.window_action(event.label, shell::WindowAction::hide);
    event.prevent_close();
}

void handle_run_event(shell::App const& app, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::reopen) return status_menu::show_main_window(app);
    if (event.kind != shell::RunEvent::Kind::exit_requested) return;
    auto state = app.state<build::BuildState>();
    if (!state) return;
    confirm_exit(app, event, quit_flags(), state->active_job_count_blocking(), [&] { state->shutdown(); });
}

void confirm_exit(shell::App const& app, shell::RunEvent& request, QuitFlags& flags, std::size_t active_jobs,
                  std::function<void()> const& shut_down) {
    // An exit that cannot be held back still saves the builds.
    if (active_jobs == 0 || flags.EXIT_CONFIRMED.load(std::memory_order_acquire) || !request.cancellable) {
        shut_down();
        return;
    }
    request.prevent_exit();
    if (flags.DIALOG_OPEN.exchange(true, std::memory_order_acq_rel)) return;
    bool restart = request.restart;
    app.message_dialog(quit_confirmation_dialog(active_jobs),
                       [app, &flags, restart](bool confirmed) { answer_quit_dialog(app, flags, confirmed, restart); });
}

void answer_quit_dialog(shell::App const& app, QuitFlags& flags, bool confirmed, bool restart) {
    flags.DIALOG_OPEN.store(false, std::memory_order_release);
    if (!confirmed) return;
    flags.EXIT_CONFIRMED.store(true, std::memory_order_release);
    if (restart)
        app.request_restart();
    else
        app.request_exit(0);
}

std::string quit_confirmation_message(std::size_t active_jobs) {
    return std::to_string(active_jobs) + (active_jobs == 1 ? " build is" : " builds are") +
           " still running. Quit and pause them? You can resume paused builds from Build Studio next time you open "
           "the app.";
}

shell::MessageDialog quit_confirmation_dialog(std::size_t active_jobs) {
    return shell::MessageDialog{.kind = shell::MessageDialog::Kind::warning,
                                .title = "Builds in progress",
                                .message = quit_confirmation_message(active_jobs),
                                .ok_label = "Quit and pause builds",
                                .cancel_label = "Keep building"};
}

}  // namespace app
