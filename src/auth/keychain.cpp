#include "auth/keychain.hpp"

#include "shell/credential_store.hpp"

namespace auth {

std::optional<std::string> load_refresh_token() {
    auto stored = shell::credential_get(keychain_service, keychain_account);
    if (!stored) return std::nullopt;
    return *stored;
}

Status store_refresh_token(std::string_view token) {
    return shell::credential_set(keychain_service, keychain_account, token);
}

Status clear_refresh_token() {
    return shell::credential_delete(keychain_service, keychain_account);
}

}  // namespace auth
