#include "auth/auth_state.hpp"
#include "browser/browser_state.hpp"
#include "build_studio/build_state.hpp"
#include "preview/demo_server_state.hpp"
#include "status_menu/status_menu_state.hpp"
#include "support/running_app.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <typeindex>

using testing_support::RunningApp;

TEST(Startup, RegistersTheFiveStateObjectsInOrderAndEmpty) {
    RunningApp running;
    auto const& app = running.app();
    EXPECT_EQ(app.managed_types(),
              (std::vector<std::type_index>{typeid(build::BuildState), typeid(preview::DemoServerState),
                                            typeid(browser::BrowserState), typeid(status_menu::StatusMenuState),
                                            typeid(auth::AuthState)}));

    auto server = app.state<preview::DemoServerState>();
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->base_url.has_value());
    EXPECT_TRUE(server->routes->folders.empty());

    auto browser = app.state<browser::BrowserState>();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->tab_labels.empty());
    EXPECT_FALSE(browser->tab_menu_label.has_value());
    EXPECT_EQ(browser->tab_menu_counter, 0u);

    auto menu = app.state<status_menu::StatusMenuState>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->tray_id.has_value()) << "the status-bar item is installed during set-up";
    EXPECT_TRUE(menu->jobs.empty());
    EXPECT_TRUE(running.platform().tray().has_value());

    auto auth = app.state<auth::AuthState>();
    ASSERT_TRUE(auth);
    EXPECT_FALSE(auth->session.has_value());

    // The window exists before set-up and keeps the configured size.
    auto window = running.platform().window("main");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->config.width, 1280);
    EXPECT_EQ(window->config.min_height, 640);
}

TEST(Startup, KeepsTheFirstObjectWhenATypeIsRegisteredAgain) {
    RunningApp running;
    auto first = running.app().state<auth::AuthState>();
    EXPECT_FALSE(running.app().manage(std::make_shared<auth::AuthState>()));
    EXPECT_EQ(running.app().state<auth::AuthState>(), first);
}

TEST(Startup, UsesTheWorkingFolderAsRepositoryRootWhenNoScriptsAreFound) {
    auto previous = std::filesystem::current_path();
    auto folder = std::filesystem::temp_directory_path() / ("zandrel-noroot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    {
        RunningApp running;
        auto state = running.app().state<build::BuildState>();
        ASSERT_TRUE(state);
        // The test binary's folder and the temp folder hold no engine scripts.
        EXPECT_EQ(state->repo_root(), folder);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

namespace {

struct FatalCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string message_start;
};

}  // namespace

TEST(Startup, EndsEveryFatalStartFailureWithStatus101AndOneLine) {
    std::vector<FatalCase> cases = {
        {"the application cannot be built",
         {{"ZANDREL_HEADLESS_FAULT", "build"}},
         "error while building the application: "},
        {"the status-bar item cannot be installed",
         {{"ZANDREL_HEADLESS_FAULT", "tray"}},
         "error while running the application setup hook: "},
        {"the context cannot be built",
         {{"ZANDREL_UPDATER_ENDPOINT", "http://updates.example.test/latest.json"}},
         "the generated application context failed while it was being created: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        util::SpawnOptions options;
        options.program = std::string(ZANDREL_BINARY_DIR) + "/zandrel-headless";
        options.folder = std::filesystem::temp_directory_path();
        options.environment = util::environment_snapshot();
        for (auto const& [key, value] : c.environment) options.environment[key] = value;
        auto output = util::run_captured(options, std::chrono::seconds(20));
        ASSERT_TRUE(output.has_value()) << output.error();
        EXPECT_EQ(output->status.code(), std::optional<int>(101)) << output->status.describe();
        EXPECT_TRUE(output->standard_error.starts_with(c.message_start)) << output->standard_error;
        EXPECT_EQ(std::count(output->standard_error.begin(), output->standard_error.end(), '\n'), 1)
            << output->standard_error;
    }
}
