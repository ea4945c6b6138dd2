#include "shell/gtk/status_item.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace shell::gtk {
namespace {

constexpr char icon_name[] = "zandrel-status-icon";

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
};

StatusItem::StatusItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StatusItem::~StatusItem() {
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
    impl->indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(
        spec.id.c_str(), impl->has_icon ? icon_name : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str()));
    if (!impl->indicator) return std::unexpected(std::string("failed to create the status-bar item"));
    app_indicator_set_status(impl->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    std::unique_ptr<StatusItem> item(new StatusItem(std::move(impl)));
    item->apply(spec);
    return item;
}

std::string const& StatusItem::id() const {
    return impl_->id;
}

void StatusItem::apply(TraySpec const& spec) {
    GtkMenu* menu = impl_->build_menu(spec.menu);
    g_object_ref_sink(menu);
    app_indicator_set_menu(impl_->indicator.get(), menu);
    if (impl_->menu) gtk_widget_destroy(GTK_WIDGET(impl_->menu.get()));
    impl_->menu = GObjectPtr<GtkMenu>::adopt(menu);
    app_indicator_set_label(impl_->indicator.get(), spec.title.value_or("").c_str(), "");
    app_indicator_set_title(impl_->indicator.get(), spec.tooltip.c_str());
}

}  // namespace shell::gtk
