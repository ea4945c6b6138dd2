#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace auth {

struct UserInfo {
    std::string sub;
    std::optional<std::string> email;
    std::optional<std::string> name;
};

struct ActiveSession {
    std::string access_token;
    UserInfo user;
    std::chrono::system_clock::time_point expires_at;
};

// The account sign-in's managed state: one lock around the current session.
struct AuthState {
    std::mutex mutex;
    std::optional<ActiveSession> session;
};

}  // namespace auth
