#include "shell/gtk/status_item.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace shell::gtk {
namespace {

constexpr char icon_name[] = "zandrel-status-icon";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";

// The indicator library asks for the session bus and for the watcher's name at
// once; when the name is answered first it builds no proxy to the watcher and
// the item never shows on a watcher that is there (until that watcher restarts).
// An item still not connected this long after the watcher appeared is made again.
constexpr guint reconnect_seconds = 10;
constexpr int max_remakes = 3;

// Writes the icon where the indicator's icon theme path points; the host
// reads it by name. Nothing when there is no picture.
Result<std::filesystem::path> write_icon(Icon const& icon) {
    GErrorPtr error;
    gchar* made = g_dir_make_tmp("zandrel-status-XXXXXX", error.out());
    if (!made) return std::unexpected(std::string("failed to create the status-bar icon folder: ") + error.message());
    std::filesystem::path folder(made);
    g_free(made);
    if (icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4 || icon.width == 0) return folder;
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
    auto file = (folder / (std::string(icon_name) + ".png")).string();
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", error.out(), nullptr)) {
        std::filesystem::remove_all(folder);
        return std::unexpected(std::string("failed to write the status-bar icon: ") + error.message());
    }
    return folder;
}

}  // namespace

struct StatusItem::Impl {
    std::string id;
    OnChosen on_chosen;
    std::filesystem::path icon_folder;
    bool has_icon = false;
    GObjectPtr<AppIndicator> indicator;
    // Kept so that the menu outlives the indicator's use of it.
    GObjectPtr<GtkMenu> menu;
    TraySpec shown;
    guint watcher_watch = 0;
    guint connect_check = 0;
    int remakes = 0;

    static void item_activated(GtkMenuItem* item, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "zandrel-item-id"));
        if (id) impl->on_chosen(id);
    }

    GtkMenu* build_menu(std::vector<TrayItem> const& items) {
        GtkWidget* menu = gtk_menu_new();
        for (auto const& item : items) {
            GtkWidget* widget =
                item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
            if (!item.separator) {
                g_object_set_data_full(G_OBJECT(widget), "zandrel-item-id", g_strdup(item.id.c_str()), g_free);
                gtk_widget_set_sensitive(widget, item.enabled);
                g_signal_connect(widget, "activate", G_CALLBACK(item_activated), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            gtk_widget_show(widget);
        }
        return GTK_MENU(menu);
    }

    bool make_indicator() {
        indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(
            id.c_str(), has_icon ? icon_name : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str()));
        if (!indicator) return false;
        app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
        return true;
    }

    void apply(TraySpec const& spec) {
        GtkMenu* built = build_menu(spec.menu);
        g_object_ref_sink(built);
        app_indicator_set_menu(indicator.get(), built);
        if (menu) gtk_widget_destroy(GTK_WIDGET(menu.get()));
        menu = GObjectPtr<GtkMenu>::adopt(built);
        app_indicator_set_label(indicator.get(), spec.title.value_or("").c_str(), "");
        app_indicator_set_title(indicator.get(), spec.tooltip.c_str());
        shown = spec;
    }

    bool connected() const {
        gboolean connected = FALSE;
        g_object_get(indicator.get(), "connected", &connected, nullptr);
        return connected != FALSE;
    }

    void remake() {
        // Disposing takes the stuck indicator's object off the bus, so the new one
        // can take its path. The library's dispose is not safe to run twice, so the
        // old one is never finalized: our reference is left to it.
        g_object_run_dispose(G_OBJECT(indicator.get()));
        (void)indicator.release();
        if (make_indicator()) apply(shown);
    }

    void cancel_check() {
        if (connect_check != 0) g_source_remove(connect_check);
        connect_check = 0;
    }

    void check_later() {
        cancel_check();
        connect_check = g_timeout_add_seconds(reconnect_seconds, check_connected, this);
    }

    static gboolean check_connected(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->connect_check = 0;
        if (impl->indicator && !impl->connected() && impl->remakes < max_remakes) {
            ++impl->remakes;
            impl->remake();
            if (impl->indicator) impl->check_later();
        }
        return G_SOURCE_REMOVE;
    }

    static void watcher_appeared(GDBusConnection*, gchar const*, gchar const*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->remakes = 0;
        impl->check_later();
    }

    static void watcher_vanished(GDBusConnection*, gchar const*, gpointer data) {
        static_cast<Impl*>(data)->cancel_check();
    }
};

StatusItem::StatusItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StatusItem::~StatusItem() {
    if (impl_->watcher_watch != 0) g_bus_unwatch_name(impl_->watcher_watch);
    impl_->cancel_check();
    if (impl_->indicator) app_indicator_set_status(impl_->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    impl_->indicator.reset();
    if (impl_->menu) gtk_widget_destroy(GTK_WIDGET(impl_->menu.get()));
    impl_->menu.reset();
    std::error_code ignored;
    std::filesystem::remove_all(impl_->icon_folder, ignored);
}

Result<std::unique_ptr<StatusItem>> StatusItem::create(TraySpec const& spec, OnChosen on_chosen) {
    auto folder = write_icon(spec.icon);
    if (!folder) return std::unexpected(folder.error());
    auto impl = std::make_unique<Impl>();
    impl->id = spec.id;
    impl->on_chosen = std::move(on_chosen);
    impl->icon_folder = *folder;
    impl->has_icon = std::filesystem::exists(*folder / (std::string(icon_name) + ".png"));
    // With no status-notifier host the library falls back to a tray icon and
    // looks for the icon folder in the default icon theme's search path; its
    // search reads on past the end of that list until it meets a non-null word
    // when the folder is not there yet, which can run off mapped memory. With
    // the folder already listed, the search stops at it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder->c_str());
    if (!impl->make_indicator()) return std::unexpected(std::string("failed to create the status-bar item"));
    impl->apply(spec);
    impl->watcher_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &Impl::watcher_appeared, &Impl::watcher_vanished, impl.get(), nullptr);
    return std::unique_ptr<StatusItem>(new StatusItem(std::move(impl)));
}

std::string const& StatusItem::id() const {
    return impl_->id;
}

void StatusItem::apply(TraySpec const& spec) {
    impl_->apply(spec);
}

}  // namespace shell::gtk
