#include "setup/limits.hpp"

#include "util/settings.hpp"

#include <charconv>
#include <cmath>

namespace setup {

std::chrono::milliseconds seconds_setting(std::string_view name, double fallback_seconds) {
    double seconds = fallback_seconds;
    if (auto text = util::setting(name)) {
        double parsed = 0;
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
        if (error == std::errc() && end == text->data() + text->size() && std::isfinite(parsed) && parsed > 0 &&
            parsed < 1e9)
            seconds = parsed;
    }
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::chrono::milliseconds version_time_limit() {
    return seconds_setting("TOOL_VERSION_TIMEOUT_SECONDS", 20);
}

std::chrono::milliseconds engine_tool_time_limit() {
    return seconds_setting("ENGINE_TOOL_TIMEOUT_SECONDS", 60);
}

std::chrono::milliseconds update_time_limit() {
    return seconds_setting("TOOL_UPDATE_TIMEOUT_SECONDS", 900);
}

}  // namespace setup
