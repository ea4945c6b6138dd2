#include "auth/token_endpoint.hpp"

#include "auth/identity_provider.hpp"
#include "util/http.hpp"
#include "util/json.hpp"

#include <chrono>
#include <limits>
#include <set>
#include <vector>

namespace auth {
namespace {

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

std::string describe_status(long status) {
    std::string text = std::to_string(status);
    if (auto phrase = reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
    return text;
}

// nlohmann's parse errors end with "; last read: '...'", which quotes the body.
std::string reader_error(std::string what) {
    if (auto quoted = what.find("; last read:"); quoted != std::string::npos) what.erase(quoted);
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
    }
    return what;
}

Result<std::optional<std::string>> optional_text(util::Json const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(std::string(key) + " must be a string");
    return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

Result<TokenResponse> parse_token_response(std::string_view body) {
    // Top-level keys seen so far; nested objects are values we ignore.
    std::set<std::string> keys;
    std::optional<std::string> duplicate;
    auto watch_keys = [&](int depth, util::Json::parse_event_t event, util::Json& parsed) {
        if (event == util::Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second &&
            !duplicate)
            duplicate = parsed.get<std::string>();
        return true;
    };
    util::Json json;
    try {
        json = util::Json::parse(body, watch_keys);
    } catch (util::Json::exception const& error) {
        return std::unexpected(reader_error(error.what()));
    }
    if (!json.is_object()) return std::unexpected(std::string("expected a JSON object"));
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");

    TokenResponse response;
    auto access = json.find("access_token");
    if (access == json.end()) return std::unexpected(std::string("missing field `access_token`"));
    if (!access->is_string()) return std::unexpected(std::string("access_token must be a string"));
    response.access_token = access->get<std::string>();

    auto refresh = optional_text(json, "refresh_token");
    if (!refresh) return std::unexpected(refresh.error());
    response.refresh_token = std::move(*refresh);
    auto id = optional_text(json, "id_token");
    if (!id) return std::unexpected(id.error());
    response.id_token = std::move(*id);

    if (auto expires = json.find("expires_in"); expires != json.end() && !expires->is_null()) {
        if (!expires->is_number_unsigned() && !(expires->is_number_integer() && expires->get<std::int64_t>() >= 0))
            return std::unexpected(std::string("expires_in must be a non-negative integer"));
        response.expires_in = expires->get<std::uint64_t>();
    }
    return response;
}

Result<TokenResponse> post_token(util::QueryPairs const& form) {
    util::HttpOptions options;
    // Following a redirect would carry the code verifier or refresh token to another place.
    options.redirects = util::Redirects::refuse;
    auto client = util::HttpClient::create(options);
    if (!client) return std::unexpected("token request failed: " + client.error());
    auto reply = client->post_form(frontend_api() + "/oauth/token", form);
    if (!reply) {
        std::string cause = reply.error();
        if (cause.starts_with("request failed: ")) cause.erase(0, std::string_view("request failed: ").size());
        return std::unexpected("token request failed: " + cause);
    }
    if (!reply->ok()) return std::unexpected("token endpoint " + describe_status(reply->status) + ": " + reply->body);
    auto response = parse_token_response(reply->body);
    if (!response) return std::unexpected("bad token response: " + response.error());
    return response;
}

Result<TokenResponse> exchange_code(std::string_view code, std::string_view redirect_uri,
                                    std::string_view code_verifier) {
    return post_token({{"grant_type", "authorization_code"},
                       {"code", std::string(code)},
                       {"redirect_uri", std::string(redirect_uri)},
                       {"client_id", client_id()},
                       {"code_verifier", std::string(code_verifier)}});
}

Result<TokenResponse> refresh_access_token(std::string_view refresh_token) {
    return post_token(
        {{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}, {"client_id", client_id()}});
}

std::uint64_t expiry_from(std::optional<std::uint64_t> expires_in, std::uint64_t now) {
    std::uint64_t lifetime = expires_in.value_or(3600);
    if (lifetime > std::numeric_limits<std::uint64_t>::max() - now) return std::numeric_limits<std::uint64_t>::max();
    return now + lifetime;
}

std::uint64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace auth
