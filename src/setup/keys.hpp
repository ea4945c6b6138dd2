#pragma once

#include "setup/engine_env.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The keychain service of the provider keys; the account is the provider id as passed.
inline constexpr std::string_view key_service = "app.zandrel.desktop.keys";

// One provider key's item in the credential store. Any thread; each call asks the store.
struct KeyEntry {
    std::string service;
    std::string account;

    // The stored key, or nothing when there is no item.
    [[nodiscard]] Result<std::optional<std::string>> get() const;
    [[nodiscard]] Status set(std::string_view secret) const;
    // A missing item counts as deleted.
    [[nodiscard]] Status remove() const;
};

[[nodiscard]] Result<KeyEntry> key_entry(std::string_view provider);

// The stored key; nothing when there is no item or the store fails in any way.
[[nodiscard]] std::optional<std::string> read_key(std::string_view provider);

// The commands on provider keys. The key itself never appears in a message.
[[nodiscard]] Result<bool> provider_key_present(std::string_view provider);
// Trimmed; an empty key deletes the item.
[[nodiscard]] Status set_provider_key(std::string_view provider, std::string_view key);
[[nodiscard]] Status clear_provider_key(std::string_view provider);

// The provider id of a builder ("anthropic", "openai"), or nothing for another id.
[[nodiscard]] std::optional<std::string_view> engine_provider(std::string_view engine);
// "Anthropic" or "OpenAI".
[[nodiscard]] std::string_view engine_vendor(std::string_view engine);
// "unknown engine: " + the id for anything but "claude" and "codex".
[[nodiscard]] Status check_engine(std::string_view engine);

// The builder's stored key as ANTHROPIC_API_KEY (claude) or CODEX_API_KEY (codex),
// when present and not blank; otherwise, and for an unknown id, no pairs.
[[nodiscard]] EnvPairs engine_api_key_env(std::string_view engine);
// Whether the builder's provider has a stored key that is not blank; a keychain
// failure counts as no key.
[[nodiscard]] Result<bool> engine_api_key_present(std::string_view engine);

}  // namespace setup
