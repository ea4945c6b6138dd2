#include "shell/secret_service/addressed_service.hpp"

#include <mutex>

namespace shell {
namespace {

// libsecret's own service type takes the session bus whatever connection it is given (its
// constructor sets the bus type); this subtype is built by the D-Bus proxy's constructor alone,
// so it talks over the connection it is given.
struct AddressedService {
    SecretService parent;
};
struct AddressedServiceClass {
    SecretServiceClass parent;
};
G_DEFINE_TYPE(AddressedService, addressed_service, SECRET_TYPE_SERVICE)

GObject* addressed_service_constructor(GType type, guint count, GObjectConstructParam* properties) {
    return G_OBJECT_CLASS(g_type_class_peek(G_TYPE_DBUS_PROXY))->constructor(type, count, properties);
}

void addressed_service_class_init(AddressedServiceClass* type) {
    G_OBJECT_CLASS(type)->constructor = addressed_service_constructor;
}

void addressed_service_init(AddressedService*) {}

std::string failure(std::string const& operation, GError* error) {
    std::string text = "credential store failed to " + operation;
    if (error != nullptr) {
        if (error->message != nullptr) text += ": " + std::string(error->message);
        g_error_free(error);
    }
    return text;
}

Result<ServiceOwner> open(std::string const& address) {
    GError* error = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (connection == nullptr) return std::unexpected(failure("reach the Secret Service at " + address, error));
    auto* service = static_cast<SecretService*>(g_initable_new(
        addressed_service_get_type(), nullptr, &error, "g-flags", G_DBUS_PROXY_FLAGS_NONE, "g-connection", connection,
        "g-name", "org.freedesktop.secrets", "g-object-path", "/org/freedesktop/secrets", "g-interface-name",
        "org.freedesktop.Secret.Service", "flags", SECRET_SERVICE_OPEN_SESSION, nullptr));
    g_object_unref(connection);
    if (service == nullptr) return std::unexpected(failure("open the Secret Service at " + address, error));
    return ServiceOwner(service);
}

}  // namespace

// Opened once and kept for the life of the process, as libsecret keeps the session bus's;
// opened again when its bus has gone. Each caller holds a reference of its own, so one that
// replaces it pulls it from under nobody.
Result<ServiceOwner> addressed_service(std::string const& address) {
    static std::mutex lock;
    static SecretService* kept = nullptr;
    static std::string kept_address;
    std::scoped_lock guard(lock);
    bool usable = kept != nullptr && kept_address == address &&
                  !g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(kept)));
    if (!usable) {
        auto opened = open(address);
        if (!opened) return std::unexpected(opened.error());
        if (kept != nullptr) g_object_unref(kept);
        kept = opened->release();
        kept_address = address;
    }
    return ServiceOwner(SECRET_SERVICE(g_object_ref(kept)));
}

}  // namespace shell
