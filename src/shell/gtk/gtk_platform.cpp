#include "shell/gtk/gtk_platform.hpp"

#include "shell/app_scheme.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/page_painting.hpp"
#include "util/crypto.hpp"

#include <glib-unix.h>

#include <cassert>
#include <csignal>

namespace shell::gtk {
namespace {

// A restart starts the application again at once, and a new instance that found
// the application's bus name still taken would only hand itself to the old one:
// the bus lets go of the name when this connection closes.
void release_session_bus() {
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return;
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
}

Status missing_window(std::string_view label) {
    return std::unexpected("window not found: " + std::string(label));
}

gboolean on_activate_signal(GApplication*, gpointer data) {
    static_cast<GtkPlatform*>(data)->activated();
    return FALSE;
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    return static_cast<GtkPlatform*>(data)->close_requested(window) ? FALSE : TRUE;
}

gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkPlatform*>(data)->window_state_changed(window, *event);
    return FALSE;
}

void on_window_destroy(GtkWidget* window, gpointer data) {
    static_cast<GtkPlatform*>(data)->window_destroyed(window);
}

gboolean on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    static_cast<GtkPlatform*>(data)->quit_pressed();
    return TRUE;
}

gboolean on_drain(gpointer data) {
    static_cast<GtkPlatform*>(data)->run_posted_tasks();
    return G_SOURCE_REMOVE;
}

gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) {
    return static_cast<GtkPlatform*>(data)->child_position(child, allocation);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkPlatform*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    static_cast<GtkPlatform*>(data)->automation_started(session);
}

}  // namespace

GtkPlatform::GtkPlatform() = default;

GtkPlatform::~GtkPlatform() {
    destroy_all();
}

Status GtkPlatform::run(PlatformHost& host, Context const& context) {
    host_ = &host;
    context_ = &context;
    automation_ = automation_requested();
    {
        std::lock_guard lock(tasks_mutex_);
        main_thread_ = std::this_thread::get_id();
        running_ = true;
    }
    application_ = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(context.config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate_signal), this);

    // SIGTERM and SIGINT are exit requests like any other: the run-event
    // handler may hold them back while builds run.
    auto quit_request = [](gpointer data) -> gboolean {
        auto* platform = static_cast<GtkPlatform*>(data);
        platform->host_->exit_requested();
        return G_SOURCE_CONTINUE;
    };
    guint term = g_unix_signal_add(SIGTERM, quit_request, this);
    guint interrupt = g_unix_signal_add(SIGINT, quit_request, this);

    int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);

    g_source_remove(term);
    g_source_remove(interrupt);
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(tasks_mutex_);
        running_ = false;
        dropped.swap(tasks_);
    }
    // Dropping the tasks breaks the promises of threads that wait for them.
    dropped.clear();
    destroy_all();
    application_.reset();
    release_session_bus();
    if (!startup_error_.empty()) return std::unexpected(startup_error_);
    if (status != 0) return std::unexpected("the application ended with status " + std::to_string(status));
    return {};
}

void GtkPlatform::activated() {
    if (activated_) {
        // Only a second launch of the application activates it again.
        host_->reopen();
        return;
    }
    activated_ = true;
    g_application_hold(G_APPLICATION(application_.get()));
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    register_app_scheme();
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
    for (auto const& window : context_->config.windows) {
        if (auto created = create_window(window); !created) {
            startup_error_ = created.error();
            quit();
            return;
        }
    }
    host_->loop_ready();
}

void GtkPlatform::quit() {
    if (application_) g_application_quit(G_APPLICATION(application_.get()));
}

void GtkPlatform::post(std::function<void()> task) {
    bool schedule = false;
    {
        std::lock_guard lock(tasks_mutex_);
        if (!running_) return;
        tasks_.push_back(std::move(task));
        schedule = !std::exchange(drain_scheduled_, true);
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
}

void GtkPlatform::run_posted_tasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(tasks_mutex_);
        tasks.swap(tasks_);
        drain_scheduled_ = false;
    }
    for (auto& task : tasks) task();
}

bool GtkPlatform::on_main_thread() const {
    std::lock_guard lock(tasks_mutex_);
    return running_ && std::this_thread::get_id() == main_thread_;
}

Status GtkPlatform::create_window(WindowConfig const& config) {
    assert(on_main_thread());
    if (windows_.contains(config.label))
        return std::unexpected("a window with label `" + config.label + "` already exists");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_application(GTK_WINDOW(window), application_.get());
    // The system draws the decorations here, so the title stays for window
    // lists and switchers even where the page draws its own title strip.
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    GtkWidget* overlay = gtk_overlay_new();
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), this);
    gtk_container_add(GTK_CONTAINER(window), overlay);

    // A secret per page view: frames of other origins inside the page share
    // its message handler but can never read the top frame's bridge.
    auto secret = util::random_bytes(32);
    if (!secret) return std::unexpected(secret.error());
    WebKitWebView* view = new_app_view(config.label, util::hex_encode(*secret));
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));

    // The desktop's usual Ctrl+Q. Accelerators are matched before the focused
    // widget sees a key, so a web view, tab or text field never takes it.
    auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_accel_group_connect(accelerators.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(on_quit_accelerator), this, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators.get());

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);

    windows_[config.label] =
        WindowEntry{.label = config.label, .window = window, .overlay = overlay, .maximized = false, .last_press = {}};
    webviews_[config.label] = WebviewEntry{.label = config.label,
                                           .window_label = config.label,
                                           .view = view,
                                           .kind = PageKind::app,
                                           .bounds = {0, 0, double(config.width), double(config.height)},
                                           .child = false,
                                           .on_navigation = {},
                                           .on_address = {}};
    std::string url =
        config.url.find("://") == std::string::npos
            ? std::string(app_origin) + "/" + (config.url.starts_with('/') ? config.url.substr(1) : config.url)
            : config.url;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return {};
}

bool GtkPlatform::has_window(std::string_view label) const {
    return window_entry(label) != nullptr;
}

Result<bool> GtkPlatform::window_visible(std::string_view label) const {
    auto const* entry = window_entry(label);
    if (!entry) return std::unexpected("window not found: " + std::string(label));
    return gtk_widget_get_visible(entry->window) != FALSE;
}

Status GtkPlatform::window_action(std::string_view label, WindowAction action) {
    assert(on_main_thread());
    auto* entry = window_entry(label);
    if (!entry) return missing_window(label);
    auto* window = GTK_WINDOW(entry->window);
    switch (action) {
        case WindowAction::show:
            gtk_widget_show(entry->window);
            break;
        case WindowAction::hide:
            gtk_widget_hide(entry->window);
            break;
        case WindowAction::unminimize:
            gtk_window_deiconify(window);
            break;
        case WindowAction::focus:
            gtk_window_present(window);
            break;
        case WindowAction::start_dragging:
            // The press may have ended while the request travelled: then there
            // is nothing to drag, and a drag started now would follow the
            // pointer until the next click.
            if (entry->last_press)
                gtk_window_begin_move_drag(window, gint(entry->last_press->button), entry->last_press->x_root,
                                           entry->last_press->y_root, entry->last_press->time);
            break;
        case WindowAction::toggle_maximize:
            if (entry->maximized)
                gtk_window_unmaximize(window);
            else
                gtk_window_maximize(window);
            break;
    }
    return {};
}

void GtkPlatform::quit_pressed() {
    // An exit request like the status-bar item's Quit, so that running builds
    // are confirmed first and Build Studio shuts down before the exit.
    host_->exit_requested();
}

bool GtkPlatform::close_requested(GtkWidget* window) {
    auto* entry = window_of_widget(window);
    if (!entry) return true;
    return host_->window_close_requested(entry->label);
}

void GtkPlatform::window_state_changed(GtkWidget* window, GdkEventWindowState const& event) {
    if (auto* entry = window_of_widget(window))
        entry->maximized = (event.new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

void GtkPlatform::window_destroyed(GtkWidget* window) {
    auto* entry = window_of_widget(window);
    if (!entry) return;
    std::string label = entry->label;
    windows_.erase(label);
    for (auto it = webviews_.begin(); it != webviews_.end();) {
        if (it->second.window_label == label) {
            forget_channel(it->second.view);
            it = webviews_.erase(it);
        } else {
            ++it;
        }
    }
}

Status GtkPlatform::set_tray(TraySpec const& tray) {
    assert(on_main_thread());
    if (!status_item_) {
        auto created = StatusItem::create(tray, [this](std::string const& id) { host_->tray_menu_event(id); });
        if (!created) return std::unexpected(created.error());
        status_item_ = std::move(*created);
        return {};
    }
    if (status_item_->id() != tray.id)
        return std::unexpected("a status-bar item `" + status_item_->id() + "` already exists");
    status_item_->apply(tray);
    return {};
}

void GtkPlatform::automation_started(WebKitAutomationSession* session) {
    // The driver reports the application's own name and version.
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context_->config.product_name.c_str());
    auto const& version = context_->package.version;
    webkit_application_info_set_version(info, guint64(version.major), guint64(version.minor), guint64(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), this);
}

WebKitWebView* GtkPlatform::automation_view() {
    // The driver's browsing context is the main window's page.
    for (auto const& [label, entry] : webviews_)
        if (!entry.child && entry.kind == PageKind::app) return entry.view;
    return nullptr;
}

void GtkPlatform::destroy_all() {
    std::vector<GtkWidget*> windows;
    for (auto const& [label, entry] : windows_) windows.push_back(entry.window);
    for (auto* window : windows) gtk_widget_destroy(window);
    windows_.clear();
    webviews_.clear();
    channels_.clear();
    status_item_.reset();
    web_context_.reset();
}

WindowEntry* GtkPlatform::window_entry(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : &found->second;
}

WindowEntry const* GtkPlatform::window_entry(std::string_view label) const {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : &found->second;
}

WindowEntry* GtkPlatform::window_of_widget(GtkWidget* window) {
    for (auto& [label, entry] : windows_)
        if (entry.window == window) return &entry;
    return nullptr;
}

}  // namespace shell::gtk

namespace shell {

Result<std::unique_ptr<Platform>> create_platform() {
    choose_page_painting();
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to open the display"));
    return std::make_unique<gtk::GtkPlatform>();
}

}  // namespace shell
