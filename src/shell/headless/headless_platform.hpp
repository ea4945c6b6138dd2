#pragma once

#include "shell/platform.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell::headless {

// The answer a page received for one request.
struct ReplyOutcome {
    bool ok = false;
    Json value;
};

struct EmittedEvent {
    std::string event;
    Json payload;
};

struct Delivery {
    std::string webview;
    Json message;
};

struct WindowRecord {
    WindowConfig config;
    bool visible = true;
    bool minimized = false;
    bool focused = true;
    bool maximized = false;
    int drags = 0;
};

struct WebviewRecord {
    WebviewSpec spec;
    std::vector<std::string> history;  // every address it went to, the first included
    int backs = 0;
    int forwards = 0;
    int reloads = 0;
};

struct DialogRecord {
    MessageDialog dialog;
    std::function<void(bool)> on_answer;
    bool answered = false;
};

// A backend without a display: a queue-driven main loop whose windows, web
// views, dialogs and status-bar item are records. Tests act as pages through
// it and read everything the core did. A test fault can be injected with
// ZANDREL_HEADLESS_FAULT ("build" or "tray"). With ZANDREL_HEADLESS_PAGE set to
// "stdio", a process on this backend also serves its main page over its standard
// streams (see stdio_page.hpp), so a test can drive it as a separate process.
class HeadlessPlatform final : public Platform {
public:
    HeadlessPlatform();
    ~HeadlessPlatform() override;

    // Platform.
    Status run(PlatformHost& host, Context const& context) override;
    void quit() override;
    void post(std::function<void()> task) override;
    bool on_main_thread() const override;
    Status create_window(WindowConfig const& window) override;
    bool has_window(std::string_view label) const override;
    Result<bool> window_visible(std::string_view label) const override;
    Status window_action(std::string_view label, WindowAction action) override;
    Status create_webview(WebviewSpec const& spec) override;
    Status navigate_webview(std::string_view label, std::string_view url) override;
    Status set_webview_position(std::string_view label, double x, double y) override;
    Status set_webview_size(std::string_view label, double width, double height) override;
    Status webview_action(std::string_view label, WebviewAction action) override;
    bool has_webview(std::string_view label) const override;
    Status deliver_events(std::string_view webview_label, std::vector<Json> const& messages) override;
    void show_message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) override;
    void show_file_dialog(FileDialog dialog,
                          std::function<void(std::optional<std::vector<std::string>>)> on_answer) override;
    Status set_tray(TraySpec const& tray) override;
    void observe_emit(std::string_view event, Json const& payload) override;

    // Driving, from any thread (the test's).

    // Sends one request as a page would and waits for its answer; nothing
    // when none came within `limit`.
    std::optional<ReplyOutcome> send(std::string command, Json const& payload, std::string window_label = "main",
                                     std::string webview_label = "main",
                                     std::string page_url = "zandrel://localhost/index.html",
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Sends one request without waiting; the future holds its answer.
    std::future<ReplyOutcome> send_async(std::string command, std::string payload, std::string window_label = "main",
                                         std::string webview_label = "main",
                                         std::string page_url = "zandrel://localhost/index.html");
    // Sends one request; `on_reply` gets its answer on whichever thread answers.
    void send_then(PageRequest request, Reply::Sink on_reply);
    // As send, with the payload as raw text.
    std::optional<ReplyOutcome> send_raw(std::string command, std::string payload, std::string window_label,
                                         std::string webview_label, std::string page_url,
                                         std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Waits until the loop is running and the setup hook has run.
    bool wait_until_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Runs `task` on the loop and waits for it.
    void sync(std::function<void()> task);

    // The user closes a window; returns whether it closed.
    bool close_window(std::string const& label);
    // The page of a web view reloads, as after the user's reload.
    void reload_page(std::string const& label);
    // The page of a web view starts going to `url`, as after a click on a
    // link: the view's navigation handler decides, and an allowed address
    // becomes the view's own. Returns whether it went.
    bool page_navigates(std::string const& label, std::string const& url);
    void reopen();
    void request_quit();
    void choose_tray_item(std::string const& id);
    // The Content-Security-Policy the application's page `page_key` is served with.
    std::string page_policy(std::string_view page_key);
    // Answers the oldest dialog still open; false when none is open.
    bool answer_dialog(bool ok);
    void answer_file_dialogs_with(std::optional<std::vector<std::string>> paths);

    std::vector<EmittedEvent> emitted() const;
    std::vector<Delivery> deliveries() const;
    // How many calls brought them to the pages.
    std::size_t delivery_calls() const;
    std::vector<MessageDialog> dialogs() const;
    std::vector<FileDialog> file_dialogs() const;
    std::optional<TraySpec> tray() const;
    std::optional<WindowRecord> window(std::string const& label) const;
    std::optional<WebviewRecord> webview(std::string const& label) const;
    std::vector<std::string> webview_labels() const;

private:
    void loop();
    // Main thread: a navigation of the view, asked of its handler first.
    bool go(std::string_view label, std::string_view url);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    bool running_ = false;
    bool ready_ = false;
    std::thread::id main_thread_;
    PlatformHost* host_ = nullptr;

    std::map<std::string, WindowRecord, std::less<>> windows_;
    std::map<std::string, WebviewRecord, std::less<>> webviews_;
    std::vector<EmittedEvent> emitted_;
    std::vector<Delivery> deliveries_;
    std::size_t delivery_calls_ = 0;
    std::vector<DialogRecord> dialogs_;
    std::optional<TraySpec> tray_;
    std::optional<std::vector<std::string>> file_dialog_answer_;
    std::vector<FileDialog> file_dialogs_;
    std::string fault_;
    bool stdio_page_ = false;
};

// The platform of the running application, when it is the headless one.
HeadlessPlatform* headless_platform(Platform& platform);

}  // namespace shell::headless
