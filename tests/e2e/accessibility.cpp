/*
 * Reads a running program's windows, dialogs and menus over the accessibility bus with blocking
 * D-Bus calls, and can activate a dialog button. The constructor asks the session bus for the
 * accessibility bus's address and keeps one connection to that second bus, which the queries
 * share. A query picks windows by process id and role, walks each one's tree depth first and
 * gathers names in the order visited. Nothing is cached, so each query sees the tree as it is
 * while being read, and an object that fails to answer counts as empty instead of ending the
 * query.
 */
#include "e2e/accessibility.hpp"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace e2e {
namespace {

// One object of a program's accessible tree.
struct Node {
    std::string bus_name;
    std::string path;
};

// Opens a private connection that the caller owns and must unref. The message bus flag makes GLib
// register with the bus daemon, without which calls addressed to bus names would not be routed.
// Unlike a failed call, a failed connection throws.
GDBusConnection* connect(std::string const& address) {
    GError* error = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!connection) {
        std::string message = error ? error->message : "no connection";
        if (error) g_error_free(error);
        throw std::runtime_error("no connection to " + address + ": " + message);
    }
    return connection;
}

// The reply, or nothing when the call failed: objects come and go while the tests read them.
GVariant* call(GDBusConnection* connection, Node const& node, char const* interface, char const* method,
               GVariant* parameters, GVariantType const* reply_type) {
    // A floating `parameters` value is consumed by the call, so callers never free it. A reply
    // whose type differs from `reply_type` also counts as an error, which lets callers unpack a
    // non-null reply with a fixed format string. The timeout of 10000 is in milliseconds; the
    // caller unrefs the reply.
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, node.bus_name.c_str(), node.path.c_str(), interface, method, parameters,
                                    reply_type, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) g_error_free(error);
    return reply;
}

}  // namespace

struct Accessibility::Impl {
    GDBusConnection* bus = nullptr;

    std::vector<Node> children(Node const& node) {
        std::vector<Node> found;
        GVariant* reply =
            call(bus, node, "org.a11y.atspi.Accessible", "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
        if (!reply) return found;
        GVariantIter* iter = nullptr;
        // This format allocates the iterator, so it needs its own free. The `&` in the loop's
        // format borrows the strings from the reply; they are copied into the Node before the
        // reply is released.
        g_variant_get(reply, "(a(so))", &iter);
        char const* name = nullptr;
        char const* path = nullptr;
        while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) found.push_back({name, path});
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return found;
    }

    std::string name(Node const& node) {
        GVariant* reply = call(bus, node, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), G_VARIANT_TYPE("(v)"));
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The property arrives wrapped in a variant, whose content the reply type does not check,
        // so anything but a string reads as an empty name. The text is copied before both
        // references are dropped.
        std::string text =
            g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    std::string role(Node const& node) {
        GVariant* reply = call(bus, node, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, G_VARIANT_TYPE("(s)"));
        if (!reply) return {};
        char const* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        std::string role = text;
        g_variant_unref(reply);
        return role;
    }

    // Asks the bus daemon itself, not the program, which process owns `bus_name`. Empty when the
    // daemon gives no answer, for example because the owner has left the bus.
    std::optional<std::uint32_t> pid(std::string const& bus_name) {
        GVariant* reply =
            call(bus, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                 "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"));
        if (!reply) return std::nullopt;
        std::uint32_t found = 0;
        g_variant_get(reply, "(u)", &found);
        g_variant_unref(reply);
        return found;
    }

    // The windows of the program `pid` whose role `accept` takes, among the programs the registry knows.
    std::vector<Node> windows(pid_t program, std::function<bool(std::string const&)> const& accept) {
        std::vector<Node> found;
        for (auto const& application : children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
            // An empty optional differs from every number, so a program that has just quit is
            // skipped. Several connections of the same process would all match.
            if (pid(application.bus_name) != std::uint32_t(program)) continue;
            for (auto const& window : children(application))
                if (accept(role(window))) found.push_back(window);
        }
        return found;
    }
    std::vector<Node> windows(pid_t program, std::string const& wanted) {
        return windows(program, [&](std::string const& role) { return role == wanted; });
    }

    // Visits a node before its children, and siblings in the order the program reports them. The
    // role is fetched once here and handed to the visitor, sparing it another round trip.
    void walk(Node const& node, std::function<void(Node const&, std::string const& role)> const& visit) {
        visit(node, role(node));
        for (auto const& child : children(node)) walk(child, visit);
    }
};

Accessibility::Accessibility(std::string const& bus_address) : impl_(std::make_unique<Impl>()) {
    // The session bus starts the accessibility bus on demand and tells where it is.
    GDBusConnection* session = connect(bus_address);
    GVariant* reply =
        call(session, {"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    std::string address;
    if (reply) {
        char const* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        address = text;
        g_variant_unref(reply);
    }
    // The session bus is needed only for the address, so it is released before either throw below
    // can leave the constructor.
    g_object_unref(session);
    if (address.empty()) throw std::runtime_error("the desktop's bus started no accessibility bus (at-spi2-core)");
    impl_->bus = connect(address);
}

Accessibility::~Accessibility() {
    // A constructor that throws never gets here, so `bus` is always an open connection's object at
    // this point.
    g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
    g_object_unref(impl_->bus);
}

std::vector<Alert> Accessibility::alerts(pid_t pid) {
    std::vector<Alert> found;
    for (auto const& window : impl_->windows(pid, "alert")) {
        Alert alert;
        impl_->walk(window, [&](Node const& node, std::string const& role) {
            // A label or button that vanishes between the role and name calls still adds an entry,
            // with empty text.
            if (role == "label") alert.texts.push_back(impl_->name(node));
            if (role == "push button") alert.buttons.push_back(impl_->name(node));
        });
        found.push_back(std::move(alert));
    }
    return found;
}

std::vector<std::vector<std::string>> Accessibility::menus(pid_t pid) {
    std::vector<std::vector<std::string>> found;
    // Menus pop up in windows of their own; the main window (a frame) holds the page's large tree.
    for (auto const& window : impl_->windows(pid, [](std::string const& role) { return role != "frame"; })) {
        impl_->walk(window, [&](Node const& node, std::string const& role) {
            if (role != "menu") return;
            std::vector<std::string> items;
            // Only direct children are listed, and the suffix test takes "check menu item" and
            // "radio menu item" along with "menu item". A submenu with role "menu" is left out of
            // its parent's list, but the walk reaches it later and gives it a list of its own
            // after the parent's.
            for (auto const& child : impl_->children(node))
                if (impl_->role(child).ends_with("menu item")) items.push_back(impl_->name(child));
            if (!items.empty()) found.push_back(std::move(items));
        });
    }
    return found;
}

bool Accessibility::press(pid_t pid, std::string const& label) {
    std::optional<Node> button;
    for (auto const& window : impl_->windows(pid, "alert")) {
        impl_->walk(window, [&](Node const& node, std::string const& role) {
            // The first match in walk order wins. The walk cannot stop early, but testing `button`
            // first saves the name calls once one is found.
            if (!button && role == "push button" && impl_->name(node) == label) button = node;
        });
    }
    if (!button) return false;
    // Action 0 is the first action the button offers. The result is false as well when the call
    // fails or the program reports that the action was not done.
    GVariant* reply =
        call(impl_->bus, *button, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), G_VARIANT_TYPE("(b)"));
    if (!reply) return false;
    // The "b" format writes a gboolean, which is int-sized, so a C++ bool would be too small here.
    gboolean done = FALSE;
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
    return done;
}

}  // namespace e2e
