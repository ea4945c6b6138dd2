#include "auth/session.hpp"

#include "auth/id_token.hpp"
#include "auth/keychain.hpp"
#include "auth/sign_in_flow.hpp"
#include "auth/token_endpoint.hpp"
#include "runtime/spawn.hpp"

#include <limits>
#include <mutex>

namespace auth {
namespace {

constexpr std::uint64_t freshness_margin = 30;

// Where a refreshed session's user comes from.
enum class UserSource { id_token, kept };

using RefreshOutcome = Result<std::optional<ActiveSession>>;

std::uint64_t current_generation(AuthState& state) {
    std::lock_guard lock(state.mutex);
    return state.generation;
}

RefreshOutcome run_refresh(AuthState& state, UserSource source) {
    auto started = current_generation(state);
    auto refresh_token = load_refresh_token();
    if (!refresh_token) return std::optional<ActiveSession>();
    auto joined =
        runtime::spawn_blocking([token = std::move(*refresh_token)] { return refresh_access_token(token); }).join();
    if (!joined) return std::unexpected(joined.error());
    if (!*joined) return std::unexpected(joined->error());
    auto& reply = **joined;
    std::lock_guard store(state.store_mutex);
    // Signed out (or in as someone else) meanwhile: this refresh belongs to nobody.
    if (current_generation(state) != started) return std::optional<ActiveSession>();
    // Rotation: the provider has already retired the token just sent.
    if (reply.refresh_token) {
        if (auto stored = store_refresh_token(*reply.refresh_token); !stored) return std::unexpected(stored.error());
    }
    UserInfo user;
    if (source == UserSource::id_token) {
        user = reply.id_token ? decode_id_token(*reply.id_token) : empty_user();
    } else {
        std::lock_guard lock(state.mutex);
        user = state.session ? state.session->user : empty_user();
    }
    ActiveSession session{std::move(reply.access_token), std::move(user), expiry_from(reply.expires_in, unix_now())};
    std::lock_guard lock(state.mutex);
    state.session = session;
    return std::optional<ActiveSession>(std::move(session));
}

void publish(RefreshFlight& flight, RefreshOutcome outcome) {
    {
        std::lock_guard lock(flight.mutex);
        flight.outcome = std::move(outcome);
    }
    flight.done.notify_all();
}

// The fresh session, or the outcome of a refresh. Callers that find the
// session stale while a refresh runs wait for that one instead of sending
// the same refresh token again.
RefreshOutcome fresh_session(AuthState& state, UserSource source) {
    std::shared_ptr<RefreshFlight> flight;
    bool leading = false;
    {
        std::lock_guard lock(state.mutex);
        if (state.session && is_fresh(*state.session, unix_now())) return std::optional<ActiveSession>(*state.session);
        if (state.refreshing) {
            flight = state.refreshing;
        } else {
            flight = state.refreshing = std::make_shared<RefreshFlight>();
            leading = true;
        }
    }
    if (!leading) {
        std::unique_lock lock(flight->mutex);
        flight->done.wait(lock, [&] { return flight->outcome.has_value(); });
        return *flight->outcome;
    }

    auto finish = [&](RefreshOutcome outcome) {
        {
            std::lock_guard lock(state.mutex);
            state.refreshing.reset();
        }
        publish(*flight, outcome);
        return outcome;
    };
    try {
        return finish(run_refresh(state, source));
    } catch (std::exception const& error) {
        finish(std::unexpected(std::string("token refresh failed: ") + error.what()));
        throw;
    }
}

}  // namespace

bool is_fresh(ActiveSession const& session, std::uint64_t now) {
    if (now > std::numeric_limits<std::uint64_t>::max() - freshness_margin) return false;
    return session.expires_at > now + freshness_margin;
}

Result<UserInfo> auth_sign_in(shell::App const& app, AuthState& state) {
    auto joined = runtime::spawn_blocking([app] { return run_sign_in_flow(app); }).join();
    if (!joined) return std::unexpected(joined.error());
    if (!*joined) return std::unexpected(joined->error());
    auto& flow = **joined;

    // Without a new refresh token, a token kept from an earlier account would
    // sign the next start in as that account.
    UserInfo user = flow.user;
    {
        std::lock_guard store(state.store_mutex);
        auto kept = flow.refresh_token ? store_refresh_token(*flow.refresh_token) : clear_refresh_token();
        if (!kept) return std::unexpected(kept.error());
        std::lock_guard lock(state.mutex);
        state.session = ActiveSession{std::move(flow.access_token), std::move(flow.user), flow.expires_at};
        ++state.generation;
    }
    app.emit(progress_event, to_json(complete_progress()));
    return user;
}

Result<std::optional<UserInfo>> auth_status(AuthState& state) {
    auto session = fresh_session(state, UserSource::id_token);
    if (!session) return std::unexpected(session.error());
    if (!*session) return std::optional<UserInfo>();
    return std::optional<UserInfo>((*session)->user);
}

Result<std::string> auth_token(AuthState& state) {
    auto session = fresh_session(state, UserSource::kept);
    if (!session) return std::unexpected(session.error());
    if (!*session) return std::unexpected(std::string(not_signed_in_message));
    return (*session)->access_token;
}

Status auth_sign_out(AuthState& state) {
    std::lock_guard store(state.store_mutex);
    {
        std::lock_guard lock(state.mutex);
        state.session.reset();
        ++state.generation;
    }
    return clear_refresh_token();
}

Status auth_reopen_sign_in(shell::App const& app) {
    auto url = pending_sign_in_url();
    if (!url) return std::unexpected(std::string(no_sign_in_waiting_message));
    return open_in_browser(app, *url);
}

}  // namespace auth
