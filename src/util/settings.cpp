#include "util/settings.hpp"

#include <charconv>
#include <cstdlib>

extern char** environ;

namespace util {

std::optional<std::string> env_var(std::string_view name) {
    std::string const key(name);
    char const* value = std::getenv(key.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> setting(std::string_view name) {
    for (std::string_view prefix : {"ZANDREL_", "ORV_"}) {
        if (auto value = env_var(std::string(prefix) + std::string(name))) return value;
    }
    return std::nullopt;
}

std::string setting_or(std::string_view name, std::string_view fallback) {
    if (auto value = setting(name)) return *value;
    return std::string(fallback);
}

std::chrono::milliseconds millisecond_setting(std::string_view name, std::chrono::milliseconds fallback) {
    auto text = setting(name);
    if (!text) return fallback;
    long long value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value <= 0) return fallback;
    return std::chrono::milliseconds(value);
}

Environment environment_snapshot() {
    Environment snapshot;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        snapshot.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return snapshot;
}

}  // namespace util
