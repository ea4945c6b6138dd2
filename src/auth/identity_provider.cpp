#include "auth/identity_provider.hpp"

#include "util/line_reader.hpp"
#include "util/settings.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

// Fixed when the application is built; a build without them is not configured.
#ifndef ZANDREL_CLERK_FRONTEND_API_DEFAULT
#define ZANDREL_CLERK_FRONTEND_API_DEFAULT "https://REPLACE_ME.clerk.accounts.dev"
#endif
#ifndef ZANDREL_CLERK_OAUTH_CLIENT_ID_DEFAULT
#define ZANDREL_CLERK_OAUTH_CLIENT_ID_DEFAULT "REPLACE_ME"
#endif

namespace auth {
namespace {

constexpr std::string_view placeholder = "REPLACE_ME";

// These two have one spelling and count as set even when empty (an empty one
// then makes the sign-in unconfigured rather than falling back to the default).
// A value that is not valid UTF-8 counts as unset.
std::string provider_variable(char const* name, std::string_view fallback) {
    char const* value = std::getenv(name);
    if (value == nullptr) return std::string(fallback);
    std::string text(value);
    if (util::sanitize_utf8(text) != text) return std::string(fallback);
    return text;
}

}  // namespace

std::string frontend_api() {
    auto value = provider_variable("CLERK_FRONTEND_API", ZANDREL_CLERK_FRONTEND_API_DEFAULT);
    while (value.ends_with('/')) value.pop_back();
    return value;
}

std::string client_id() {
    return provider_variable("CLERK_OAUTH_CLIENT_ID", ZANDREL_CLERK_OAUTH_CLIENT_ID_DEFAULT);
}

bool is_configured() {
    auto base = frontend_api();
    if (base.empty() || base.find(placeholder) != std::string::npos) return false;
    auto client = client_id();
    return !client.empty() && client.find(placeholder) == std::string::npos;
}

std::chrono::milliseconds sign_in_wait_limit() {
    return util::millisecond_setting("AUTH_SIGN_IN_WAIT_MS", std::chrono::seconds(90));
}

std::chrono::milliseconds callback_read_limit() {
    return util::millisecond_setting("AUTH_CALLBACK_READ_MS", std::chrono::seconds(5));
}

}  // namespace auth
