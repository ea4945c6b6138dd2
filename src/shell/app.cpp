#include "shell/app.hpp"

#include "shell/core.hpp"
#include "shell/opener.hpp"

#include <optional>

namespace shell {
namespace {

// Runs a main-thread operation from any thread and brings its result back.
template <class T, class F>
T on_main(Core& core, F&& operation) {
    std::optional<T> result;
    core.run_on_main([&] { result.emplace(operation()); });
    if (!result) return std::unexpected(std::string("the application is shutting down"));
    return std::move(*result);
}

}  // namespace

Context const& App::context() const {
    return core_->context();
}
Platform& App::platform() const {
    return core_->platform();
}
StateRegistry& App::registry() const {
    return core_->registry();
}

void App::emit(std::string_view event, Json payload) const {
    core_->emit(event, payload);
}

void App::allow_frames_from(std::string origin) const {
    core_->allow_frames_from(std::move(origin));
}

bool App::has_window(std::string_view label) const {
    bool found = false;
    core_->run_on_main([&] { found = core_->platform().has_window(label); });
    return found;
}

Result<bool> App::window_visible(std::string_view label) const {
    return on_main<Result<bool>>(*core_, [&] { return core_->platform().window_visible(label); });
}

Status App::window_action(std::string_view label, WindowAction action) const {
    return on_main<Status>(*core_, [&] { return core_->platform().window_action(label, action); });
}

Status App::create_webview(WebviewSpec spec) const {
    return on_main<Status>(*core_, [&] { return core_->platform().create_webview(spec); });
}

Status App::navigate_webview(std::string_view label, std::string_view url) const {
    return on_main<Status>(*core_, [&] { return core_->platform().navigate_webview(label, url); });
}

Status App::set_webview_position(std::string_view label, double x, double y) const {
    return on_main<Status>(*core_, [&] { return core_->platform().set_webview_position(label, x, y); });
}

Status App::set_webview_size(std::string_view label, double width, double height) const {
    return on_main<Status>(*core_, [&] { return core_->platform().set_webview_size(label, width, height); });
}

Status App::webview_action(std::string_view label, WebviewAction action) const {
    return on_main<Status>(*core_, [&] { return core_->platform().webview_action(label, action); });
}

bool App::has_webview(std::string_view label) const {
    bool found = false;
    core_->run_on_main([&] { found = core_->platform().has_webview(label); });
    return found;
}

Status App::set_tray(TraySpec tray) const {
    return on_main<Status>(*core_, [&] { return core_->platform().set_tray(tray); });
}

void App::message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) const {
    auto core = core_;
    core->platform().post([core, dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
        core->platform().show_message_dialog(std::move(dialog), std::move(on_answer));
    });
}

Status App::open_with_system(std::string_view target) const {
    return run_opener(target);
}

void App::request_exit(int code) const {
    core_->request_exit(code, false);
}
void App::request_restart() const {
    core_->request_exit(0, true);
}

void App::run_on_main(std::function<void()> task) const {
    core_->run_on_main(std::move(task));
}

}  // namespace shell
