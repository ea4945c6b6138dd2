#pragma once

// A private desktop for the end-to-end tests: an X server (Xvfb), a D-Bus
// session bus with a status-notifier watcher, and a temporary home; and the
// real application started on it in automation mode, driven through
// WebKitWebDriver. Everything listens on 127.0.0.1 or on local sockets only.

#include "e2e/child_process.hpp"
#include "e2e/status_notifier.hpp"
#include "e2e/webdriver.hpp"
#include "e2e/x_display.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace e2e {

class Desktop {
public:
    // Started on first use, ended when the test program ends.
    static Desktop& shared();
    ~Desktop();

    [[nodiscard]] std::filesystem::path const& root() const { return root_; }
    [[nodiscard]] std::string const& bus_address() const { return bus_address_; }
    // The environment of a program on this desktop.
    [[nodiscard]] Environment environment() const;
    StatusNotifierWatcher& watcher() { return *watcher_; }
    XDisplay& x() { return *x_; }

private:
    Desktop();
    std::filesystem::path root_;
    std::string display_;
    std::string bus_address_;
    ChildProcess x_server_;
    ChildProcess bus_;
    std::unique_ptr<StatusNotifierWatcher> watcher_;
    std::unique_ptr<XDisplay> x_;
};

// gnome-keyring's Secret Service on the desktop's bus, unlocked with a
// throwaway password, its keyrings in a folder of its own; ended and removed
// with the object. It replaces a keyring the bus may have started on demand,
// which is locked and would refuse to store anything.
class SecretService {
public:
    explicit SecretService(Desktop& desktop);
    ~SecretService();
    SecretService(SecretService const&) = delete;
    SecretService& operator=(SecretService const&) = delete;

private:
    void stop();
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int free_port();

// How the application is started: by default the executable itself with
// "--automation"; a launcher (the offline mode) starts it as its child.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    // The application's executable: `program` itself, or the child a launcher starts.
    std::string application = ZANDREL_APP;
};

// The application in automation mode with a WebDriver session on its main page.
class DesktopApp {
public:
    // `settings` are added to the desktop's environment.
    explicit DesktopApp(Desktop& desktop, Environment const& settings = {}, std::optional<Launch> launch = {});
    ~DesktopApp();

    WebDriverSession& page() { return session_; }
    // What was started: the application, or the launcher that started it.
    ChildProcess& process() { return process_; }
    // The application's own process id.
    [[nodiscard]] pid_t app_pid() const { return app_pid_; }
    [[nodiscard]] ItemAddress const& status_item() const { return status_item_; }
    [[nodiscard]] unsigned long main_window() const { return main_window_; }
    [[nodiscard]] std::filesystem::path const& log() const { return log_; }

    // Calls a command through the page-side interface: {ok, value}.
    Json invoke(std::string const& command, Json const& args = Json::object());
    // A new WebDriver session with the page after the process replaced itself
    // (a restart keeps its process id, its arguments and its inspector's port).
    void reconnect();
    // Waits for the application to end; its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    void connect();

    Desktop& desktop_;
    std::filesystem::path log_;
    int inspector_port_ = 0;
    ChildProcess process_;
    pid_t app_pid_ = -1;
    ChildProcess driver_;
    WebDriverSession session_;
    ItemAddress status_item_;
    unsigned long main_window_ = 0;
};

// Polls until `condition` holds or a generous bound passes. The bound only
// keeps a broken build from hanging; no test asserts how long anything took.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto give_up = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace e2e
