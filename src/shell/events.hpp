#pragma once

#include <optional>
#include <string>

namespace shell {

// Events of the event loop that the run-event handler sees (main thread).
struct RunEvent {
    enum class Kind { ready, exit_requested, exit, reopen };
    Kind kind = Kind::ready;
    // For exit requests: the requested status; none for a plain quit.
    std::optional<int> exit_code;
    bool restart = false;
    // Whether a handler may hold this exit request back.
    bool cancellable = true;

    bool prevented = false;

    void prevent_exit() {
        if (kind == Kind::exit_requested && cancellable) prevented = true;
    }
    [[nodiscard]] bool exit_prevented() const { return prevented; }
};

// Events of one window that the window-event handler sees (main thread).
struct WindowEvent {
    enum class Kind { close_requested, focused, unfocused, destroyed };
    Kind kind = Kind::close_requested;
    std::string label;

    bool prevented = false;

    void prevent_close() {
        if (kind == Kind::close_requested) prevented = true;
    }
    [[nodiscard]] bool close_prevented() const { return prevented; }
};

}  // namespace shell
