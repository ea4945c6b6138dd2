#include "e2e/status_notifier.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

constexpr char watcher_xml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

nlohmann::json to_json(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return bool(g_variant_get_boolean(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    return nullptr;
}

}  // namespace

struct StatusNotifierWatcher::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<ItemAddress> items;

    static void method_call(GDBusConnection* connection, char const* sender, char const*, char const*,
                            char const* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            char const* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            ItemAddress item =
                service[0] == '/' ? ItemAddress{sender, service} : ItemAddress{service, "/StatusNotifierItem"};
            {
                std::lock_guard lock(impl->mutex);
                impl->items.push_back(item);
            }
            impl->changed.notify_all();
            g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", (item.bus_name + item.object_path).c_str()), nullptr);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError**,
                                  gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        std::string property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        std::lock_guard lock(impl->mutex);
        for (auto const& item : impl->items)
            g_variant_builder_add(&builder, "s", (item.bus_name + item.object_path).c_str());
        return g_variant_builder_end(&builder);
    }

    GVariant* call(ItemAddress const& item, char const* interface, char const* method, GVariant* parameters,
                   GVariantType const* reply_type) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection, item.bus_name.c_str(), item.object_path.c_str(), interface, method,
                                        parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            std::string message = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            throw std::runtime_error(std::string(method) + ": " + message);
        }
        return reply;
    }
};

StatusNotifierWatcher::StatusNotifierWatcher(std::string const& bus_address) : impl_(std::make_unique<Impl>()) {
    std::promise<std::string> started;
    auto ready = started.get_future();
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([this, bus_address, &started] {
        g_main_context_push_thread_default(impl_->context);
        GError* error = nullptr;
        impl_->connection =
            g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (!impl_->connection) {
            started.set_value(error ? error->message : "no connection");
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        static GDBusInterfaceVTable const vtable{Impl::method_call, Impl::get_property, nullptr, {}};
        g_dbus_connection_register_object(impl_->connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                          impl_.get(), nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            10000, nullptr, &error);
        if (!owned) {
            started.set_value(error ? error->message : "the watcher name was not granted");
            return;
        }
        g_variant_unref(owned);
        started.set_value("");
        g_main_loop_run(impl_->loop);
        g_main_context_pop_thread_default(impl_->context);
    });
    auto problem = ready.get();
    if (!problem.empty()) {
        impl_->thread.join();
        throw std::runtime_error("status-notifier watcher: " + problem);
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    g_main_loop_quit(impl_->loop);
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->connection) {
        g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
        g_object_unref(impl_->connection);
    }
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

std::size_t StatusNotifierWatcher::registrations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->items.size();
}

std::optional<ItemAddress> StatusNotifierWatcher::wait_for_item(std::size_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, limit, [&] { return impl_->items.size() > seen; })) return std::nullopt;
    return impl_->items[seen];
}

nlohmann::json StatusNotifierWatcher::properties(ItemAddress const& item) {
    GVariant* reply = impl_->call(item, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
    nlohmann::json properties = nlohmann::json::object();
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    char const* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
        auto converted = to_json(value);
        if (!converted.is_null()) properties[key] = converted;
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

std::vector<MenuEntry> StatusNotifierWatcher::menu(ItemAddress const& item) {
    auto menu_path = properties(item).value("Menu", std::string());
    if (menu_path.empty()) throw std::runtime_error("the item has no menu");
    ItemAddress menu_address{item.bus_name, menu_path};
    GVariant* reply =
        impl_->call(menu_address, "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"));
    std::vector<MenuEntry> entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        char const* text = nullptr;
        if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
        if (g_variant_dict_lookup(&dict, "type", "&s", &text)) entry.separator = std::string(text) == "separator";
        gboolean flag = TRUE;
        if (g_variant_dict_lookup(&dict, "enabled", "b", &flag)) entry.enabled = flag;
        flag = TRUE;
        if (g_variant_dict_lookup(&dict, "visible", "b", &flag)) entry.visible = flag;
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
        entries.push_back(entry);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

bool StatusNotifierWatcher::choose(ItemAddress const& item, std::string const& label) {
    auto entries = menu(item);
    for (auto const& entry : entries) {
        if (entry.label != label || !entry.visible || entry.separator) continue;
        ItemAddress menu_address{item.bus_name, properties(item).value("Menu", std::string())};
        GVariant* reply =
            impl_->call(menu_address, "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u), nullptr);
        g_variant_unref(reply);
        return true;
    }
    return false;
}

}  // namespace e2e
