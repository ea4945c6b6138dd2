// Revealing an item asks the desktop's file manager on the session bus to show it selected
// in its folder; where no file manager owns the name, the item's folder goes to the
// system opener, and a file manager that D-Bus could start is never started for it.

#include "setup/setup_fixture.hpp"
#include "support/private_session_bus.hpp"
#include "support/running_app.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using setup_test::EnvironmentGuard;
using setup_test::lines_of;
using setup_test::write_executable;
using shell::Json;
using testing_support::RunningApp;
namespace fs = std::filesystem;

namespace {

constexpr char const* file_manager_name = "org.freedesktop.FileManager1";

constexpr char const* file_manager_interface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on a bus, served from a thread of its own: owns the file manager's
// name and notes the URIs of every ShowItems call; told to fail, it answers with an error.
class StandInFileManager {
public:
    explicit StandInFileManager(std::string const& address, bool fails = false)
        : fails_(fails), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        std::promise<std::string> started;
        auto failure = started.get_future();
        thread_ = std::thread([this, address, &started] { serve(address, started); });
        if (auto why = failure.get(); !why.empty()) {
            stop();
            throw std::runtime_error("the stand-in file manager did not start: " + why);
        }
    }
    ~StandInFileManager() {
        stop();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    StandInFileManager(StandInFileManager const&) = delete;
    StandInFileManager& operator=(StandInFileManager const&) = delete;

    [[nodiscard]] std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve(std::string const& address, std::promise<std::string>& started) {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        guint registration = 0;
        std::string failure;
        if (connection != nullptr) {
            static GDBusInterfaceVTable const vtable = {&StandInFileManager::method_call, nullptr, nullptr, {}};
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(file_manager_interface, nullptr);
            registration = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                             node->interfaces[0], &vtable, this, nullptr, &error);
            g_dbus_node_info_unref(node);
        }
        if (registration != 0) {
            // 4: do not queue; 1 in the answer: this connection is the name's owner now.
            GVariant* answer = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", file_manager_name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                nullptr, &error);
            if (answer != nullptr) {
                guint32 result = 0;
                g_variant_get(answer, "(u)", &result);
                g_variant_unref(answer);
                if (result != 1) failure = "the name has another owner";
            }
        }
        if (error != nullptr) {
            failure = error->message;
            g_error_free(error);
        }
        bool serving = failure.empty();
        started.set_value(failure);
        if (serving) g_main_loop_run(loop_);
        if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
        if (connection != nullptr) {
            (void)g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context_);
    }

    static void method_call(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<StandInFileManager*>(self);
        if (std::string_view(method) != "ShowItems")
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                              method);
        gchar** uris = nullptr;
        gchar const* startup_id = nullptr;
        g_variant_get(parameters, "(^as&s)", &uris, &startup_id);
        std::vector<std::string> got;
        for (gchar** uri = uris; *uri != nullptr; ++uri) got.emplace_back(*uri);
        g_strfreev(uris);
        {
            std::lock_guard lock(manager->mutex_);
            manager->calls_.push_back(std::move(got));
        }
        if (manager->fails_)
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                              "no window to show it in");
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Quits the loop once it runs, even when it has not started yet.
    void stop() {
        if (!thread_.joinable()) return;
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        thread_.join();
    }

    bool fails_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

// A private session bus that could start a file manager on demand: its service folder
// offers the name with a program that only notes it was started.
class RevealItem : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zandrel-reveal-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = fs::canonical(pattern);
        write_executable(folder_ / "activated.sh", "#!/bin/sh\necho started >> '" + activated().string() + "'\n");
        setup_test::write_text(
            folder_ / "data/dbus-1/services/org.freedesktop.FileManager1.service",
            "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" + (folder_ / "activated.sh").string() + "\n");
        auto environment = util::environment_snapshot();
        environment["XDG_DATA_HOME"] = (folder_ / "data").string();
        bus_.emplace(folder_, environment);
        env.set("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        use_opener(0);
        env.unset("ORV_OPENER");
    }
    void TearDown() override {
        bus_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The system opener: notes its one argument, then exits with `status`.
    void use_opener(int status) {
        auto opener = folder_ / ("opener-" + std::to_string(status) + ".sh");
        write_executable(
            opener, "#!/bin/sh\necho \"$#:$1\" >> '" + opened().string() + "'\nexit " + std::to_string(status) + "\n");
        env.set("ZANDREL_OPENER", opener.string());
    }

    [[nodiscard]] std::optional<shell::headless::ReplyOutcome> reveal(RunningApp& running, std::string const& path) {
        return running.platform().send("plugin:opener|reveal_item_in_dir", {{"paths", {path}}});
    }

    [[nodiscard]] fs::path opened() const { return folder_ / "opened.txt"; }
    [[nodiscard]] fs::path activated() const { return folder_ / "activated.txt"; }
    [[nodiscard]] std::string const& bus_address() const { return bus_->address(); }

    // What the bus could start for the name: the fixture's file manager.
    [[nodiscard]] bool bus_can_start_a_file_manager() const {
        util::SpawnOptions ask;
        ask.program = "/usr/bin/dbus-send";
        ask.args = {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.ListActivatableNames"};
        ask.folder = folder_;
        ask.environment = util::environment_snapshot();
        auto answer = util::run_captured(ask, std::chrono::seconds(60));
        return answer && answer->standard_output.find(file_manager_name) != std::string::npos;
    }

    EnvironmentGuard env;

private:
    fs::path folder_;
    std::optional<testing_support::PrivateSessionBus> bus_;
};

TEST_F(RevealItem, TheFileManagerOnTheBusIsGivenTheItemAndTheOpenerNothing) {
    StandInFileManager file_manager(bus_address());
    RunningApp running;
    auto reply = reveal(running, "/home/sam/Zandrel/My Websites");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
    EXPECT_EQ(file_manager.calls(), std::vector<std::vector<std::string>>{{"file:///home/sam/Zandrel/My%20Websites"}});
    EXPECT_FALSE(fs::exists(opened())) << "the opener was not run";
}

TEST_F(RevealItem, WithoutAFileManagerOnTheBusTheItemsFolderGoesToTheOpener) {
    ASSERT_TRUE(bus_can_start_a_file_manager());
    RunningApp running;
    auto reply = reveal(running, "/home/sam/Zandrel/Websites");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
    EXPECT_EQ(lines_of(opened()), std::vector<std::string>{"1:/home/sam/Zandrel"});
    EXPECT_FALSE(fs::exists(activated())) << "no file manager was started to answer";

    // No session bus at all: the same.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zandrel-no-session-bus");
    reply = reveal(running, "/srv/sites");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
    EXPECT_EQ(lines_of(opened()), (std::vector<std::string>{"1:/home/sam/Zandrel", "1:/srv"}));
}

TEST_F(RevealItem, AFailingFileManagerLeavesItToTheOpenerAndTheirFailuresAreTheAnswer) {
    StandInFileManager file_manager(bus_address(), /*fails=*/true);
    RunningApp running;
    auto reply = reveal(running, "/home/sam/Websites");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
    EXPECT_EQ(file_manager.calls().size(), 1u);
    EXPECT_EQ(lines_of(opened()), std::vector<std::string>{"1:/home/sam"});

    use_opener(3);
    struct Case {
        std::string bus;
        std::string answer;
    };
    for (auto const& c : std::vector<Case>{
             {bus_address(),
              "the file manager could not show the items: no window to show it in; the system opener failed with "
              "exit status 3"},
             {"unix:path=/nonexistent/zandrel-no-session-bus", "the system opener failed with exit status 3"}}) {
        SCOPED_TRACE(c.bus);
        env.set("DBUS_SESSION_BUS_ADDRESS", c.bus);
        reply = reveal(running, "/home/sam/Websites");
        ASSERT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, c.answer);
    }
}

}  // namespace
