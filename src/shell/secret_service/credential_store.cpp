// The credential store on the Secret Service (gnome-keyring, KWallet) through libsecret.
// Items carry the attributes "service" and "account" under a schema of our own.

#include "shell/credential_store.hpp"

#include "shell/secret_service/addressed_service.hpp"
#include "util/settings.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace shell {
namespace {

SecretSchema const* schema() {
    static SecretSchema const definition = {
        "app.zandrel.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &definition;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorOwner = std::unique_ptr<GError, ErrorDeleter>;

// The secret is wiped before it is freed.
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueOwner = std::unique_ptr<SecretValue, ValueDeleter>;

struct AttributesDeleter {
    void operator()(GHashTable* attributes) const { g_hash_table_unref(attributes); }
};
using AttributesOwner = std::unique_ptr<GHashTable, AttributesDeleter>;

std::string failure(std::string_view operation, GError* error) {
    std::string text = "credential store failed to " + std::string(operation);
    if (error != nullptr && error->message != nullptr) text += ": " + std::string(error->message);
    return text;
}

// The service the items live in; nothing means the session bus's, which libsecret opens itself.
Result<ServiceOwner> service() {
    if (auto address = util::setting("SECRET_SERVICE_BUS")) return addressed_service(*address);
    return ServiceOwner();
}

AttributesOwner attributes(std::string const& service, std::string const& account) {
    return AttributesOwner(
        secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

}  // namespace

Result<std::optional<std::string>> credential_get(std::string_view service_name, std::string_view account) {
    auto store = service();
    if (!store) return std::unexpected(store.error());
    GError* raw_error = nullptr;
    ValueOwner value(secret_service_lookup_sync(store->get(), schema(),
                                                attributes(std::string(service_name), std::string(account)).get(),
                                                nullptr, &raw_error));
    ErrorOwner error(raw_error);
    if (error) return std::unexpected(failure("read an item", error.get()));
    // A secret that is not text is no password of ours.
    gchar const* text = value ? secret_value_get_text(value.get()) : nullptr;
    if (text == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(std::string(text));
}

Status credential_set(std::string_view service_name, std::string_view account, std::string_view secret) {
    auto store = service();
    if (!store) return std::unexpected(store.error());
    std::string const service_text(service_name), account_text(account), secret_text(secret);
    std::string const label = service_text + " (" + account_text + ")";
    ValueOwner value(secret_value_new(secret_text.c_str(), -1, "text/plain"));
    GError* raw_error = nullptr;
    gboolean stored =
        secret_service_store_sync(store->get(), schema(), attributes(service_text, account_text).get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error);
    ErrorOwner error(raw_error);
    if (error || !stored) return std::unexpected(failure("store an item", error.get()));
    return {};
}

Status credential_delete(std::string_view service_name, std::string_view account) {
    auto store = service();
    if (!store) return std::unexpected(store.error());
    GError* raw_error = nullptr;
    // False without an error means there was no item, which counts as deleted.
    secret_service_clear_sync(store->get(), schema(), attributes(std::string(service_name), std::string(account)).get(),
                              nullptr, &raw_error);
    ErrorOwner error(raw_error);
    if (error) return std::unexpected(failure("delete an item", error.get()));
    return {};
}

}  // namespace shell
