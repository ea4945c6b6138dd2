#pragma once

#include "shell/app.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace shell {

// The platform extensions: each serves its "plugin:<name>|..." commands.
enum class Extension { opener, dialog, process, updater };

struct Handlers {
    // Runs once when the loop is ready, after the configured windows exist.
    std::function<Status(App const&)> setup;
    // Takes an own command; returns whether it handled the name.
    std::function<bool(App const&, Invoke&)> invoke;
    std::function<void(App const&, WindowEvent&)> window_event;
    std::function<void(App const&, RunEvent&)> run_event;
    std::function<void(App const&, std::string const& item_id)> tray_menu_event;
};

// How the loop ended.
struct RunOutcome {
    int exit_code = 0;
    bool restart = false;
};

class Application {
public:
    // The builder's extensions, in the order they were registered.
    [[nodiscard]] static Result<Application> build(Context context, std::vector<Extension> extensions,
                                                   Handlers handlers);

    [[nodiscard]] App handle() const { return App(core_); }

    // Main thread: runs the loop until the process is asked to end. A failing
    // setup hook stops the loop and is the error.
    [[nodiscard]] Result<RunOutcome> run();

private:
    explicit Application(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace shell
