#pragma once

// The real application (context, setup hook, dispatcher) on the headless
// shell, its loop on a thread of its own that plays the main thread.

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/embedded_assets.hpp"
#include "app/run.hpp"
#include "shell/application.hpp"
#include "shell/headless/headless_platform.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace testing_support {

inline shell::Handlers application_handlers() {
    shell::Handlers handlers;
    handlers.setup = app::setup_app;
    handlers.invoke = app::invoke_handler;
    return handlers;
}

class RunningApp {
public:
    explicit RunningApp(shell::Handlers handlers = application_handlers()) {
        auto context = app::build_context(app::embedded_assets());
        if (!context) throw std::runtime_error("context: " + context.error());
        auto built = shell::Application::build(
            std::move(*context),
            {shell::Extension::opener, shell::Extension::dialog, shell::Extension::process, shell::Extension::updater},
            std::move(handlers));
        if (!built) throw std::runtime_error("build: " + built.error());
        application_.emplace(std::move(*built));
        app_.emplace(application_->handle());
        platform_ = shell::headless::headless_platform(app_->platform());
        loop_ = std::thread([this] { outcome_ = application_->run(); });
        if (!platform_->wait_until_ready()) throw std::runtime_error("the loop did not become ready");
    }

    ~RunningApp() {
        if (loop_.joinable()) {
            platform_->quit();
            loop_.join();
        }
    }

    // Waits for the loop to end by itself (after an exit request).
    std::optional<Result<shell::RunOutcome>> join() {
        loop_.join();
        return outcome_;
    }

    shell::headless::HeadlessPlatform& platform() { return *platform_; }
    shell::App const& app() const { return *app_; }

private:
    std::optional<shell::Application> application_;
    std::optional<shell::App> app_;
    shell::headless::HeadlessPlatform* platform_ = nullptr;
    std::thread loop_;
    std::optional<Result<shell::RunOutcome>> outcome_;
};

}  // namespace testing_support
