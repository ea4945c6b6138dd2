#pragma once

#include "util/result.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace auth {

// The signed-in account as the web interface sees it.
struct UserInfo {
    std::string sub;
    std::optional<std::string> email;
    std::optional<std::string> name;

    bool operator==(UserInfo const&) const = default;
};

// The session in memory. The refresh token is never kept here: it lives only
// in the credential store.
struct ActiveSession {
    std::string access_token;
    UserInfo user;
    std::uint64_t expires_at = 0;  // Unix seconds
};

// One token refresh in progress, shared by every caller that finds the
// session stale meanwhile, so a rotated refresh token is sent only once.
// `outcome` holds the new session, nothing when no refresh token is stored,
// or the failure.
struct RefreshFlight {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<std::optional<ActiveSession>>> outcome;
};

// The account sign-in's managed state. `mutex` guards the fields below it and
// is held only to read or replace them, never across the sign-in flow, a
// refresh or a credential store call. `store_mutex` orders the writes of the
// stored refresh token with the session they belong to, so a refresh that
// finishes after a sign-out (or a new sign-in) cannot bring its account back.
struct AuthState {
    std::mutex store_mutex;

    std::mutex mutex;
    std::optional<ActiveSession> session;
    std::shared_ptr<RefreshFlight> refreshing;
    // Moves on at every sign-in and sign-out.
    std::uint64_t generation = 0;
};

}  // namespace auth
