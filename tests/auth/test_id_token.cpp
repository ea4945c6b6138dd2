#include "auth/id_token.hpp"
#include "util/crypto.hpp"

#include <gtest/gtest.h>

namespace {

std::string token_with(std::string const& payload_json) {
    return util::base64url_encode(R"({"alg":"RS256"})") + "." + util::base64url_encode(payload_json) + ".signature";
}

struct IdTokenCase {
    char const* name;
    std::string token;
    auth::UserInfo user;
};

class DecodeIdToken : public testing::TestWithParam<IdTokenCase> {};

TEST_P(DecodeIdToken, ReadsTheUser) {
    EXPECT_EQ(auth::decode_id_token(GetParam().token), GetParam().user);
}

auth::UserInfo const empty{};

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeIdToken,
    testing::Values(
        IdTokenCase{"all_claims",
                    token_with(R"({"sub":"user_1","email":"a@b.test","name":"Ada"})"),
                    {"user_1", "a@b.test", "Ada"}},
        IdTokenCase{"only_sub", token_with(R"({"sub":"user_1"})"), {"user_1", std::nullopt, std::nullopt}},
        IdTokenCase{
            "given_name_without_name", token_with(R"({"sub":"u","given_name":"Grace"})"), {"u", std::nullopt, "Grace"}},
        IdTokenCase{"null_name_beats_given_name",
                    token_with(R"({"sub":"u","name":null,"given_name":"Grace"})"),
                    {"u", std::nullopt, std::nullopt}},
        IdTokenCase{"number_name_beats_given_name",
                    token_with(R"({"sub":"u","name":7,"given_name":"Grace"})"),
                    {"u", std::nullopt, std::nullopt}},
        IdTokenCase{"number_sub", token_with(R"({"sub":42,"email":"a@b.test"})"), {"", "a@b.test", std::nullopt}},
        IdTokenCase{
            "email_not_a_string", token_with(R"({"sub":"u","email":false})"), {"u", std::nullopt, std::nullopt}},
        IdTokenCase{"payload_not_an_object", token_with(R"(["sub"])"), empty},
        IdTokenCase{"payload_not_json", token_with("not json"), empty}, IdTokenCase{"no_dot", "abcdef", empty},
        IdTokenCase{"one_dot_payload_to_the_end",
                    "header." + util::base64url_encode(R"({"sub":"u"})"),
                    {"u", std::nullopt, std::nullopt}},
        // {"sub":"u"} is 11 bytes: padded Base64url ends in one "=".
        IdTokenCase{"padded_payload", "h.eyJzdWIiOiJ1In0=.s", empty},
        IdTokenCase{"standard_alphabet", "h.ab+/cd.s", empty},
        IdTokenCase{"unpadded_payload", "h.eyJzdWIiOiJ1In0.s", {"u", std::nullopt, std::nullopt}},
        IdTokenCase{"non_zero_trailing_bits", "h.eyJzdWIiOiJ1In1.s", empty}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(UserInfoJson, HasExactlyThreeKeysInOrderWithNullForAbsentValues) {
    EXPECT_EQ(util::dump_compact(auth::to_json(auth::UserInfo{"u", std::nullopt, "Ada"})),
              R"({"sub":"u","email":null,"name":"Ada"})");
    EXPECT_EQ(util::dump_compact(auth::to_json(auth::UserInfo{})), R"({"sub":"","email":null,"name":null})");
}

}  // namespace
