#include "auth/sign_in_flow.hpp"

#include "auth/id_token.hpp"
#include "auth/identity_provider.hpp"
#include "auth/loopback.hpp"
#include "auth/token_endpoint.hpp"
#include "runtime/spawn.hpp"
#include "util/crypto.hpp"
#include "util/url.hpp"

#include <mutex>

namespace auth {
namespace {

constexpr char scope[] = "openid profile email offline_access";

std::mutex pending_mutex;
std::optional<std::string> pending_url;

// Ends every flow that got as far as its listener: the pending address is
// cleared, then the listener closes with the Loopback that owns it.
struct PendingUrlClearer {
    ~PendingUrlClearer() { set_pending_sign_in_url(std::nullopt); }
};

}  // namespace

util::Json to_json(AuthProgress const& progress) {
    util::Json json = util::Json::object();
    json["status"] = progress.status;
    json["message"] = progress.message;
    return json;
}

AuthProgress validated_progress() {
    return {"validated", "Authentication validated"};
}
AuthProgress complete_progress() {
    return {"complete", "Successfully logged in to the app."};
}

Result<std::string> random_b64url(std::size_t count) {
    auto bytes = util::random_bytes(count);
    if (!bytes) return std::unexpected(bytes.error());
    return util::base64url_encode(*bytes);
}

std::string code_challenge(std::string_view verifier) {
    auto digest = util::sha256(verifier);
    return util::base64url_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

std::string authorize_url(std::string_view base_url, std::string_view client_id, std::string_view redirect_uri,
                          std::string_view state, std::string_view challenge) {
    return std::string(base_url) + "/oauth/authorize?response_type=code&client_id=" + util::percent_encode(client_id) +
           "&redirect_uri=" + util::percent_encode(redirect_uri) + "&scope=" + util::percent_encode(scope) +
           "&state=" + util::percent_encode(state) + "&code_challenge=" + util::percent_encode(challenge) +
           "&code_challenge_method=S256";
}

void set_pending_sign_in_url(std::optional<std::string> url) {
    std::lock_guard lock(pending_mutex);
    pending_url = std::move(url);
}

std::optional<std::string> pending_sign_in_url() {
    std::lock_guard lock(pending_mutex);
    return pending_url;
}

Status open_in_browser(shell::App const& app, std::string_view url) {
    if (auto opened = app.open_with_system(url); !opened)
        return std::unexpected("failed to open browser: " + opened.error());
    return {};
}

Result<FlowResult> run_sign_in_flow(shell::App const& app) {
    if (!is_configured()) return std::unexpected(std::string(not_configured_message));

    auto verifier = random_b64url(32);
    if (!verifier) return std::unexpected(verifier.error());
    auto challenge = code_challenge(*verifier);
    auto state = random_b64url(24);
    if (!state) return std::unexpected(state.error());

    auto loopback = bind_loopback();
    if (!loopback) return std::unexpected(loopback.error());
    PendingUrlClearer clear_pending_at_end;

    auto url = authorize_url(frontend_api(), client_id(), loopback->redirect_uri, *state, challenge);
    set_pending_sign_in_url(url);

    // The opener runs beside the wait: some openers return only when the
    // browser they started exits, and the browser needs the listener to
    // answer. One that fails ends the wait at once.
    auto opener = runtime::spawn_blocking([app, url] { return open_in_browser(app, url); });
    bool opener_done = false;
    WaitOptions wait;
    wait.limit = sign_in_wait_limit();
    wait.read_limit = callback_read_limit();
    wait.abandon = [&]() -> std::optional<std::string> {
        if (opener_done || !opener.is_finished()) return std::nullopt;
        opener_done = true;
        auto outcome = opener.join();
        if (!outcome) return "failed to open browser: " + outcome.error();
        if (!*outcome) return outcome->error();
        return std::nullopt;
    };
    auto code = wait_for_code(*loopback, *state, wait);
    if (!code) return std::unexpected(code.error());

    app.emit(progress_event, to_json(validated_progress()));

    auto reply = exchange_code(*code, loopback->redirect_uri, *verifier);
    if (!reply) return std::unexpected(reply.error());

    FlowResult result;
    result.access_token = std::move(reply->access_token);
    result.refresh_token = std::move(reply->refresh_token);
    result.user = reply->id_token ? decode_id_token(*reply->id_token) : empty_user();
    result.expires_at = expiry_from(reply->expires_in, unix_now());
    return result;
}

}  // namespace auth
