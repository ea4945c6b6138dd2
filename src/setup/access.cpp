#include "setup/access.hpp"

#include "setup/auth_mode.hpp"
#include "setup/engine_env.hpp"
#include "setup/keys.hpp"
#include "setup/layout.hpp"
#include "setup/limits.hpp"
#include "setup/text.hpp"
#include "util/line_reader.hpp"

namespace setup {

SignInCheck claude_subscription_signed_in(util::StopFlag const* stop) {
    auto claude = resolve_bin("claude");
    if (!claude) return {false, "Claude builder is not prepared"};
    auto run = run_engine_tool(*claude, {"auth", "status", "--json"}, api_key_names, engine_tool_time_limit(), stop);
    if (!run) return {false, "Could not check Claude Code sign-in"};
    auto document = util::parse_json(util::sanitize_utf8(run->standard_output));
    if (document && document->is_object() && document->contains("loggedIn") && (*document)["loggedIn"].is_boolean() &&
        (*document)["loggedIn"].get<bool>())
        return {true, "Ready"};
    return {false, "Not signed in"};
}

SignInCheck codex_subscription_signed_in(util::StopFlag const* stop) {
    auto codex = resolve_bin("codex");
    if (!codex) return {false, "Codex builder is not prepared"};
    auto run = run_engine_tool(*codex, {"login", "status"}, api_key_names, engine_tool_time_limit(), stop);
    if (!run) return {false, "Could not check Codex sign-in"};
    auto output = util::sanitize_utf8(run->standard_output) + util::sanitize_utf8(run->standard_error);
    if (run->status.success() && !contains_ignoring_case(output, "not logged in")) return {true, "Ready"};
    return {false, "Not signed in"};
}

namespace {

SignInCheck sign_in_check(std::string_view engine, util::StopFlag const* stop = nullptr) {
    return engine == "claude" ? claude_subscription_signed_in(stop) : codex_subscription_signed_in(stop);
}

}  // namespace

util::Json to_json(EngineAuthStatus const& status) {
    util::Json json = util::Json::object();
    json["engine"] = status.engine;
    json["mode"] = status.mode;
    json["subscriptionSignedIn"] = status.subscription_signed_in;
    json["apiKeyPresent"] = status.api_key_present;
    json["message"] = status.message;
    return json;
}

Result<EngineAuthStatus> engine_auth_status(std::string_view engine) {
    if (auto checked = check_engine(engine); !checked) return std::unexpected(checked.error());
    bool api_key_mode = read_auth_mode(engine);
    auto check = sign_in_check(engine);
    bool key_present = engine_api_key_present(engine).value_or(false);
    EngineAuthStatus status{.engine = std::string(engine),
                            .mode = api_key_mode ? "api_key" : "subscription",
                            .subscription_signed_in = check.signed_in,
                            .api_key_present = key_present,
                            .message = ""};
    if (api_key_mode)
        status.message = key_present ? "Ready" : std::string(engine_vendor(engine)) + " API key needed";
    else
        status.message = check.signed_in ? "Ready" : check.message;
    return status;
}

Status require_engine_auth(std::string_view engine, util::StopFlag const* stop) {
    if (auto checked = check_engine(engine); !checked) return checked;
    if (read_auth_mode(engine)) {
        if (engine_api_key_present(engine).value_or(false)) return {};
        return std::unexpected(std::string(engine_vendor(engine)) + " API key is missing");
    }
    auto check = sign_in_check(engine, stop);
    if (check.signed_in) return {};
    return std::unexpected(check.message);
}

}  // namespace setup
