#pragma once

#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "util/result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What a web view shows: the application's own interface, or any outside
// address (web sites, demo pages), which never gets the command channel.
enum class PageKind { app, outside };

// A web view's answer to a navigation that it or one of its frames is about to start.
enum class Navigation { allow, cancel };

// Whether a new web view takes the keyboard focus.
enum class Focus { take, leave };

// An opaque colour, each part 0 to 255.
struct Colour {
    int red = 255;
    int green = 255;
    int blue = 255;
};

// A child web view laid over a window's page. A width or height of 0 or less
// hides it; its page, history and scroll position stay.
struct WebviewSpec {
    std::string window_label;
    std::string label;
    std::string url;
    Rect bounds;
    PageKind kind = PageKind::outside;
    std::optional<Colour> background;  // none: the web view's own white
    Focus focus = Focus::take;
    // Main thread: asked before the view or any of its frames goes to `url`.
    // None lets every navigation through.
    std::function<Navigation(std::string const& url)> on_navigation;
    // Main thread: the address of the view's page changed: a new page, a
    // redirect, or a change within the page (a fragment, the history API).
    std::function<void(std::string const& url)> on_address;
};

enum class WindowAction { show, hide, unminimize, focus, start_dragging, toggle_maximize };
enum class WebviewAction { back, forward, reload, close };

struct MessageDialog {
    enum class Kind { info, warning, error };
    Kind kind = Kind::info;
    std::string title;
    std::string message;
    std::string ok_label = "OK";
    std::optional<std::string> cancel_label;
};

struct FileDialog {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};

struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool separator = false;
};

struct TraySpec {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::optional<std::string> title;
    std::vector<TrayItem> menu;
};

// One request of a page, as a backend receives it from a web view.
struct PageRequest {
    std::string command;
    std::string payload;  // the JSON text the page sent
    std::string window_label;
    std::string webview_label;
    std::string page_url;
};

// What the framework core does for the backend. Every call: main thread.
class PlatformHost {
public:
    virtual ~PlatformHost() = default;
    // The loop is ready and the configured windows exist.
    virtual void loop_ready() = 0;
    virtual void page_request(PageRequest request, Reply reply) = 0;
    // Returns whether the window may close.
    virtual bool window_close_requested(std::string const& label) = 0;
    // The system or the user asks to quit (signal, window manager, menu).
    virtual void exit_requested() = 0;
    // A second launch of the application.
    virtual void reopen() = 0;
    virtual void tray_menu_event(std::string const& item_id) = 0;
    // A web view began showing a new page (a load or a reload): the event
    // subscriptions of the page it showed before are gone with it.
    virtual void page_loaded(std::string const& webview_label) = 0;
    // The Content-Security-Policy of the application's page `page_key`
    // (such as "/index.html").
    [[nodiscard]] virtual std::string page_policy(std::string_view page_key) = 0;
};

// A backend: GTK for the application, headless for tests. All operations run
// on the main thread unless they say "any thread".
class Platform {
public:
    virtual ~Platform() = default;

    // Creates the configured windows, tells the host the loop is ready and
    // runs the loop until quit().
    [[nodiscard]] virtual Status run(PlatformHost& host, Context const& context) = 0;
    virtual void quit() = 0;

    // Any thread: runs `task` on the main thread, later.
    virtual void post(std::function<void()> task) = 0;
    // Any thread.
    [[nodiscard]] virtual bool on_main_thread() const = 0;

    [[nodiscard]] virtual Status create_window(WindowConfig const& window) = 0;
    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<bool> window_visible(std::string_view label) const = 0;
    [[nodiscard]] virtual Status window_action(std::string_view label, WindowAction action) = 0;

    [[nodiscard]] virtual Status create_webview(WebviewSpec const& spec) = 0;
    [[nodiscard]] virtual Status navigate_webview(std::string_view label, std::string_view url) = 0;
    [[nodiscard]] virtual Status set_webview_position(std::string_view label, double x, double y) = 0;
    // A width or height of 0 or less hides the view; a real size shows it again.
    [[nodiscard]] virtual Status set_webview_size(std::string_view label, double width, double height) = 0;
    [[nodiscard]] virtual Status webview_action(std::string_view label, WebviewAction action) = 0;
    [[nodiscard]] virtual bool has_webview(std::string_view label) const = 0;

    // Delivers event messages ({event, id, payload}) to a page in one call, in order.
    [[nodiscard]] virtual Status deliver_events(std::string_view webview_label, std::vector<Json> const& messages) = 0;

    // Shown without blocking; the answer reaches `on_answer` on a thread of its own.
    virtual void show_message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) = 0;
    virtual void show_file_dialog(FileDialog dialog,
                                  std::function<void(std::optional<std::vector<std::string>>)> on_answer) = 0;

    [[nodiscard]] virtual Status set_tray(TraySpec const& tray) = 0;

    // Any thread: sees every emitted event, listened for or not.
    virtual void observe_emit(std::string_view /*event*/, Json const& /*payload*/) {}
};

// Defined by the backend the executable links.
[[nodiscard]] Result<std::unique_ptr<Platform>> create_platform();

}  // namespace shell
