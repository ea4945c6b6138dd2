#pragma once

#include <chrono>
#include <string>

namespace auth {

// The identity provider's settings, read again at every use so a changed
// environment takes effect without a restart. Any thread.

// CLERK_FRONTEND_API (set but empty counts as set), else the built-in default;
// trailing "/" removed.
[[nodiscard]] std::string frontend_api();
// CLERK_OAUTH_CLIENT_ID, same rules. A public client: there is no secret.
[[nodiscard]] std::string client_id();
// False while either value is empty or still holds the "REPLACE_ME" placeholder.
[[nodiscard]] bool is_configured();

inline constexpr char not_configured_message[] =
    "Clerk OAuth is not configured. Set CLERK_FRONTEND_API and CLERK_OAUTH_CLIENT_ID.";

// How long a sign-in waits for the browser's redirect (90 s unless set).
[[nodiscard]] std::chrono::milliseconds sign_in_wait_limit();
// How long one connection to the redirect listener may take to send its request line.
[[nodiscard]] std::chrono::milliseconds callback_read_limit();

}  // namespace auth
