#include "auth/id_token.hpp"

#include "util/crypto.hpp"

namespace auth {

UserInfo empty_user() {
    return UserInfo{};
}

util::Json to_json(UserInfo const& user) {
    util::Json json = util::Json::object();
    json["sub"] = user.sub;
    json["email"] = user.email ? util::Json(*user.email) : util::Json(nullptr);
    json["name"] = user.name ? util::Json(*user.name) : util::Json(nullptr);
    return json;
}

UserInfo decode_id_token(std::string_view id_token) {
    auto first_dot = id_token.find('.');
    if (first_dot == std::string_view::npos) return empty_user();
    auto payload = id_token.substr(first_dot + 1);
    if (auto second_dot = payload.find('.'); second_dot != std::string_view::npos)
        payload = payload.substr(0, second_dot);
    // JWTs use unpadded Base64url; padding means the token was not made by a conforming issuer.
    if (payload.find('=') != std::string_view::npos) return empty_user();
    auto bytes = util::base64url_decode(payload);
    if (!bytes) return empty_user();
    auto claims = util::Json::parse(*bytes, nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) return empty_user();

    UserInfo user;
    if (auto sub = claims.find("sub"); sub != claims.end() && sub->is_string()) user.sub = sub->get<std::string>();
    if (auto email = claims.find("email"); email != claims.end() && email->is_string())
        user.email = email->get<std::string>();
    if (auto name = claims.find("name"); name != claims.end()) {
        // A present name claim decides, even when it is null.
        if (name->is_string()) user.name = name->get<std::string>();
    } else if (auto given = claims.find("given_name"); given != claims.end() && given->is_string()) {
        user.name = given->get<std::string>();
    }
    return user;
}

}  // namespace auth
