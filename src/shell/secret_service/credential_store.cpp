// The credential store on the Secret Service (gnome-keyring, KWallet) through libsecret.
// Items carry the attributes "service" and "account" under a schema of our own.

#include "shell/credential_store.hpp"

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
struct SecretDeleter {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretOwner = std::unique_ptr<gchar, SecretDeleter>;

std::string failure(std::string_view operation, GError* error) {
    std::string text = "credential store failed to " + std::string(operation);
    if (error != nullptr && error->message != nullptr) text += ": " + std::string(error->message);
    return text;
}

}  // namespace

Result<std::optional<std::string>> credential_get(std::string_view service, std::string_view account) {
    std::string const service_text(service), account_text(account);
    GError* raw_error = nullptr;
    SecretOwner secret(secret_password_lookup_sync(schema(), nullptr, &raw_error, "service", service_text.c_str(),
                                                   "account", account_text.c_str(), nullptr));
    ErrorOwner error(raw_error);
    if (error) return std::unexpected(failure("read an item", error.get()));
    if (!secret) return std::optional<std::string>();
    return std::optional<std::string>(std::string(secret.get()));
}

Status credential_set(std::string_view service, std::string_view account, std::string_view secret) {
    std::string const service_text(service), account_text(account), secret_text(secret);
    std::string const label = service_text + " (" + account_text + ")";
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret_text.c_str(), nullptr, &raw_error, "service",
                                                 service_text.c_str(), "account", account_text.c_str(), nullptr);
    ErrorOwner error(raw_error);
    if (error || !stored) return std::unexpected(failure("store an item", error.get()));
    return {};
}

Status credential_delete(std::string_view service, std::string_view account) {
    std::string const service_text(service), account_text(account);
    GError* raw_error = nullptr;
    // False without an error means there was no item, which counts as deleted.
    secret_password_clear_sync(schema(), nullptr, &raw_error, "service", service_text.c_str(), "account",
                               account_text.c_str(), nullptr);
    ErrorOwner error(raw_error);
    if (error) return std::unexpected(failure("delete an item", error.get()));
    return {};
}

}  // namespace shell
