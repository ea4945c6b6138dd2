// The desktop's file manager through org.freedesktop.FileManager1, the interface on
// the session bus that file managers offer for "show this item in its folder".

#include "shell/file_manager.hpp"

#include "util/settings.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>

namespace shell {
namespace {

constexpr char const* file_manager_name = "org.freedesktop.FileManager1";

struct ConnectionDeleter {
    void operator()(GDBusConnection* connection) const {
        (void)g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
using ConnectionOwner = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantOwner = std::unique_ptr<GVariant, VariantDeleter>;

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorOwner = std::unique_ptr<GError, ErrorDeleter>;

struct TextDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using TextOwner = std::unique_ptr<gchar, TextDeleter>;

std::string failure(GError* error) {
    std::string text = "the file manager could not show the items";
    if (error != nullptr && error->message != nullptr) text += ": " + std::string(error->message);
    return text;
}

// The session bus as the environment names it. GIO's own lookup would, failing
// that, launch a bus of its own, which showing a folder must never do.
std::optional<std::string> session_bus_address() {
    if (auto address = util::env_var("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return address;
    auto runtime = util::env_var("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return std::nullopt;
    auto socket = std::filesystem::path(*runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(socket, error)) return std::nullopt;
    TextOwner escaped(g_dbus_address_escape_value(socket.c_str()));
    return "unix:path=" + std::string(escaped.get());
}

}  // namespace

Result<bool> show_items_in_file_manager(std::vector<std::string> const& paths, std::chrono::milliseconds limit) {
    auto address = session_bus_address();
    if (!address) return false;
    GError* raw_error = nullptr;
    // A connection of our own, so no other user of the bus shares or closes it.
    ConnectionOwner connection(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    ErrorOwner connect_error(raw_error);
    if (!connection) return false;
    int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, INT_MAX));

    VariantOwner owned(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner",
                                                   g_variant_new("(s)", file_manager_name), G_VARIANT_TYPE("(b)"),
                                                   G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &raw_error));
    ErrorOwner owner_error(raw_error);
    if (!owned) return std::unexpected(failure(owner_error.get()));
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (!has_owner) return false;

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (auto const& path : paths) {
        std::error_code ignored;
        auto absolute = std::filesystem::absolute(path, ignored);
        TextOwner uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw_error));
        ErrorOwner uri_error(raw_error);
        if (!uri) {
            g_variant_builder_clear(&uris);
            return std::unexpected(failure(uri_error.get()));
        }
        g_variant_builder_add(&uris, "s", uri.get());
    }
    // The name's owner is asked, never one that activation would start instead.
    VariantOwner answer(g_dbus_connection_call_sync(connection.get(), file_manager_name,
                                                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                    "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, &raw_error));
    ErrorOwner show_error(raw_error);
    if (!answer) {
        if (show_error) g_dbus_error_strip_remote_error(show_error.get());
        return std::unexpected(failure(show_error.get()));
    }
    return true;
}

}  // namespace shell
