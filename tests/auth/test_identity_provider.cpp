#include "auth/identity_provider.hpp"
#include "identity_provider_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using auth_test::ScopedEnv;

namespace {

struct ProviderCase {
    char const* name;
    std::optional<std::string> frontend_api;
    std::optional<std::string> client_id;
    bool configured;
};

class IdentityProviderConfigured : public testing::TestWithParam<ProviderCase> {};

TEST_P(IdentityProviderConfigured, JudgesTheTwoVariables) {
    auto const& c = GetParam();
    ScopedEnv env{{"CLERK_FRONTEND_API", c.frontend_api}, {"CLERK_OAUTH_CLIENT_ID", c.client_id}};
    EXPECT_EQ(auth::is_configured(), c.configured);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityProviderConfigured,
    testing::Values(
        ProviderCase{"both_set", "https://clerk.example.test", "abcDEF1234567890", true},
        ProviderCase{"placeholder_inside_client_id", "https://clerk.example.test", "abcREPLACE_MEdef", false},
        ProviderCase{"placeholder_inside_base_url", "https://x.REPLACE_ME.example", "abcDEF1234567890", false},
        ProviderCase{"placeholder_is_case_sensitive", "https://replace_me.example", "replace_me", true},
        ProviderCase{"empty_base_url", "", "abcDEF1234567890", false},
        ProviderCase{"base_url_of_slashes_only", "///", "abcDEF1234567890", false},
        ProviderCase{"empty_client_id", "https://clerk.example.test", "", false},
        // This build's defaults are placeholders: unset means not configured.
        ProviderCase{"both_unset", std::nullopt, std::nullopt, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(IdentityProvider, RemovesEveryTrailingSlashOfTheBaseUrl) {
    ScopedEnv env{{"CLERK_FRONTEND_API", "https://clerk.example.test//"}};
    EXPECT_EQ(auth::frontend_api(), "https://clerk.example.test");
}

TEST(IdentityProvider, ReadsTheVariablesWithoutPrefixAndAgainAtEveryUse) {
    ScopedEnv env{{"ZANDREL_CLERK_FRONTEND_API", "https://prefixed.example.test"},
                  {"CLERK_FRONTEND_API", "https://first.example.test"},
                  {"CLERK_OAUTH_CLIENT_ID", "first"}};
    EXPECT_EQ(auth::frontend_api(), "https://first.example.test");
    env.set("CLERK_FRONTEND_API", "https://second.example.test");
    env.set("CLERK_OAUTH_CLIENT_ID", "second");
    EXPECT_EQ(auth::frontend_api(), "https://second.example.test");
    EXPECT_EQ(auth::client_id(), "second");
}

TEST(IdentityProvider, TreatsAValueThatIsNotUtf8AsUnset) {
    ScopedEnv env{{"CLERK_OAUTH_CLIENT_ID", std::nullopt}};
    auto fallback = auth::client_id();
    env.set("CLERK_OAUTH_CLIENT_ID", std::string("abc\xff"));
    EXPECT_EQ(auth::client_id(), fallback);
}

TEST(IdentityProvider, WaitLimitsComeFromSettingsWithTheirDefaults) {
    ScopedEnv env{{"ZANDREL_AUTH_SIGN_IN_WAIT_MS", std::nullopt},
                  {"ORV_AUTH_SIGN_IN_WAIT_MS", std::nullopt},
                  {"ZANDREL_AUTH_CALLBACK_READ_MS", std::nullopt},
                  {"ORV_AUTH_CALLBACK_READ_MS", std::nullopt}};
    EXPECT_EQ(auth::sign_in_wait_limit(), std::chrono::seconds(90));
    EXPECT_EQ(auth::callback_read_limit(), std::chrono::seconds(5));
    env.set("ORV_AUTH_SIGN_IN_WAIT_MS", "1500");
    EXPECT_EQ(auth::sign_in_wait_limit(), std::chrono::milliseconds(1500));
    env.set("ZANDREL_AUTH_SIGN_IN_WAIT_MS", "250");
    EXPECT_EQ(auth::sign_in_wait_limit(), std::chrono::milliseconds(250));
    env.set("ZANDREL_AUTH_CALLBACK_READ_MS", "soon");
    EXPECT_EQ(auth::callback_read_limit(), std::chrono::seconds(5));
}

}  // namespace
