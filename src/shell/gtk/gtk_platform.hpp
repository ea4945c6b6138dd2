#pragma once

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/status_item.hpp"
#include "shell/platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace shell::gtk {

// The last primary press on a window's page: a window drag must start from
// the press that asked for it.
struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
};

struct WindowEntry {
    std::string label;
    GtkWidget* window = nullptr;   // toplevel; destroyed by the platform
    GtkWidget* overlay = nullptr;  // the window's page below, child web views above
    bool maximized = false;
    std::optional<Press> last_press;
};

struct WebviewEntry {
    std::string label;
    std::string window_label;
    WebKitWebView* view = nullptr;  // owned by its window's overlay
    PageKind kind = PageKind::outside;
    Rect bounds;
    bool child = false;  // placed over the window's own page
    std::function<Navigation(std::string const& url)> on_navigation;
    std::function<void(std::string const& url)> on_address;
};

// The real backend: GTK 3 windows holding WebKitGTK web views, one
// GApplication ("app.zandrel.desktop") so that a second launch reopens the
// first, an AppIndicator status-bar item, and WebKit automation when started
// with --automation. Every operation: main thread, unless it says otherwise.
class GtkPlatform final : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;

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

    // Signal handlers reach the platform through these; main thread.
    void activated();
    bool close_requested(GtkWidget* window);
    void quit_pressed();
    void window_state_changed(GtkWidget* window, GdkEventWindowState const& event);
    void page_button(WebKitWebView* view, GdkEventButton const& event);
    void page_request(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply);
    bool navigation_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void serve_app_request(WebKitURISchemeRequest* request);
    void window_destroyed(GtkWidget* window);
    void view_destroyed(WebKitWebView* view);
    void page_committed(WebKitWebView* view);
    void address_changed(WebKitWebView* view);
    void run_posted_tasks();
    void automation_started(WebKitAutomationSession* session);
    WebKitWebView* automation_view();
    bool child_position(GtkWidget* child, GdkRectangle* allocation);

private:
    WindowEntry* window_entry(std::string_view label);
    WindowEntry const* window_entry(std::string_view label) const;
    WindowEntry* window_of_widget(GtkWidget* window);
    WebviewEntry* webview_entry(std::string_view label);
    WebviewEntry const* webview_entry(std::string_view label) const;
    WebviewEntry* webview_of_widget(GtkWidget* view);
    // `token` is the secret the view's own bridge sends with every request.
    WebKitWebView* new_app_view(std::string const& label, std::string const& token);
    WebKitWebView* new_outside_view();
    void register_app_scheme();
    void forget_channel(WebKitWebView* view);
    void destroy_all();

    PlatformHost* host_ = nullptr;
    Context const* context_ = nullptr;
    std::thread::id main_thread_;
    bool automation_ = false;
    bool activated_ = false;
    std::string startup_error_;

    GObjectPtr<GtkApplication> application_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::map<std::string, WindowEntry, std::less<>> windows_;
    std::map<std::string, WebviewEntry, std::less<>> webviews_;
    // The command channel of each application page: the web view's label and
    // the token its top frame's bridge sends.
    struct Channel {
        std::string label;
        std::string token;
    };
    std::map<WebKitUserContentManager*, Channel> channels_;
    std::unique_ptr<StatusItem> status_item_;

    // Tasks handed over from other threads; `running_` false drops them.
    mutable std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool drain_scheduled_ = false;
};

}  // namespace shell::gtk
