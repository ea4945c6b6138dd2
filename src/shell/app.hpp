#pragma once

#include "shell/events.hpp"
#include "shell/platform.hpp"
#include "shell/state_registry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class Core;

// The running application as commands and handlers see it. Cheap to copy.
class App {
public:
    explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    // Any thread. Returns false (and keeps the first object) when the type is present.
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return registry().manage<T>(std::move(value));
    }
    // Any thread. Null when the type was never registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        return registry().get<T>();
    }

    // Any thread: the managed types in the order they were registered.
    [[nodiscard]] std::vector<std::type_index> managed_types() const { return registry().registration_order(); }

    [[nodiscard]] Context const& context() const;

    // Any thread: the event goes to every page that listens for it.
    void emit(std::string_view event, Json payload) const;

    // Any thread; off the main thread the operation is handed over and awaited.
    [[nodiscard]] bool has_window(std::string_view label) const;
    [[nodiscard]] Result<bool> window_visible(std::string_view label) const;
    [[nodiscard]] Status window_action(std::string_view label, WindowAction action) const;
    [[nodiscard]] Status create_webview(WebviewSpec spec) const;
    [[nodiscard]] Status navigate_webview(std::string_view label, std::string_view url) const;
    [[nodiscard]] Status set_webview_position(std::string_view label, double x, double y) const;
    [[nodiscard]] Status set_webview_size(std::string_view label, double width, double height) const;
    [[nodiscard]] Status webview_action(std::string_view label, WebviewAction action) const;
    [[nodiscard]] bool has_webview(std::string_view label) const;
    [[nodiscard]] Status set_tray(TraySpec tray) const;

    // Any thread, never blocks; the answer reaches `on_answer` on a thread of its own.
    void message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) const;

    // Any thread: opens an address or a file with the system opener (an absolute
    // program path, never a search of PATH) and waits for it. A non-zero exit
    // is a failure.
    [[nodiscard]] Status open_with_system(std::string_view target) const;

    // Any thread: an exit request that passes the run-event handler, which may
    // hold it back. `restart` starts the application again after the exit.
    void request_exit(int code) const;
    void request_restart() const;

    // Any thread: the application's pages may show frames of `origin`
    // ("http://127.0.0.1:<port>") from their next load on.
    void allow_frames_from(std::string origin) const;

    // Any thread: runs `task` on the main thread and waits for it.
    void run_on_main(std::function<void()> task) const;

    [[nodiscard]] Platform& platform() const;

private:
    friend class WeakApp;
    [[nodiscard]] StateRegistry& registry() const;
    std::shared_ptr<Core> core_;
};

// An App that does not keep the application alive, for the objects the
// application itself owns (its managed states): holding a full App there would
// keep the two alive through each other.
class WeakApp {
public:
    explicit WeakApp(App const& app) : core_(app.core_) {}
    // The application while it still exists.
    [[nodiscard]] std::optional<App> lock() const {
        if (auto core = core_.lock()) return App(std::move(core));
        return std::nullopt;
    }

private:
    std::weak_ptr<Core> core_;
};

}  // namespace shell
