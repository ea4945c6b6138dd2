#include "setup/keys.hpp"

#include "setup/text.hpp"
#include "shell/credential_store.hpp"

namespace setup {

Result<std::optional<std::string>> KeyEntry::get() const {
    return shell::credential_get(service, account);
}

Status KeyEntry::set(std::string_view secret) const {
    return shell::credential_set(service, account, secret);
}

Status KeyEntry::remove() const {
    return shell::credential_delete(service, account);
}

Result<KeyEntry> key_entry(std::string_view provider) {
    return KeyEntry{.service = std::string(key_service), .account = std::string(provider)};
}

std::optional<std::string> read_key(std::string_view provider) {
    auto entry = key_entry(provider);
    if (!entry) return std::nullopt;
    auto stored = entry->get();
    if (!stored) return std::nullopt;
    return *stored;
}

Result<bool> provider_key_present(std::string_view provider) {
    auto entry = key_entry(provider);
    if (!entry) return std::unexpected(entry.error());
    auto stored = entry->get();
    if (!stored) return std::unexpected(stored.error());
    return stored->has_value();
}

Status set_provider_key(std::string_view provider, std::string_view key) {
    auto trimmed = trim(key);
    if (trimmed.empty()) return clear_provider_key(provider);
    auto entry = key_entry(provider);
    if (!entry) return std::unexpected(entry.error());
    return entry->set(trimmed);
}

Status clear_provider_key(std::string_view provider) {
    auto entry = key_entry(provider);
    if (!entry) return std::unexpected(entry.error());
    return entry->remove();
}

std::optional<std::string_view> engine_provider(std::string_view engine) {
    if (engine == "claude") return "anthropic";
    if (engine == "codex") return "openai";
    return std::nullopt;
}

std::string_view engine_vendor(std::string_view engine) {
    return engine == "claude" ? "Anthropic" : "OpenAI";
}

Status check_engine(std::string_view engine) {
    if (engine_provider(engine)) return {};
    return std::unexpected("unknown engine: " + std::string(engine));
}

namespace {

std::optional<std::string> stored_engine_key(std::string_view engine) {
    auto provider = engine_provider(engine);
    if (!provider) return std::nullopt;
    auto key = read_key(*provider);
    if (!key) return std::nullopt;
    auto trimmed = trim(*key);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

EnvPairs engine_api_key_env(std::string_view engine) {
    auto key = stored_engine_key(engine);
    if (!key) return {};
    return {{engine == "claude" ? "ANTHROPIC_API_KEY" : "CODEX_API_KEY", *key}};
}

Result<bool> engine_api_key_present(std::string_view engine) {
    if (auto checked = check_engine(engine); !checked) return std::unexpected(checked.error());
    return stored_engine_key(engine).has_value();
}

}  // namespace setup
