#include "auth/identity_provider.hpp"
#include "auth/loopback.hpp"
#include "auth/sign_in_flow.hpp"
#include "identity_provider_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(Pkce, MatchesTheWorkedExampleOfRfc7636) {
    EXPECT_EQ(auth::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifierAndStateHaveTheirLengthsAlphabetAndNoPadding) {
    std::regex unpadded_base64url("^[A-Za-z0-9_-]+$");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto verifier = auth::random_b64url(32);
        auto state = auth::random_b64url(24);
        ASSERT_TRUE(verifier && state);
        EXPECT_EQ(verifier->size(), 43u);
        EXPECT_EQ(state->size(), 32u);
        EXPECT_TRUE(std::regex_match(*verifier, unpadded_base64url)) << *verifier;
        EXPECT_TRUE(std::regex_match(*state, unpadded_base64url)) << *state;
        EXPECT_EQ(auth::code_challenge(*verifier).size(), 43u);
        seen.insert(*verifier);
        seen.insert(*state);
    }
    EXPECT_EQ(seen.size(), 40u) << "random values repeat";
}

TEST(AuthorizeUrl, JoinsTheParametersInOrderWithEachValuePercentEncoded) {
    auto url = auth::authorize_url("https://clerk.example.test", "client id/1", "http://127.0.0.1:4242/callback",
                                   "st~a.te_-", "chal+lenge");
    EXPECT_EQ(url,
              "https://clerk.example.test/oauth/authorize?response_type=code&client_id=client%20id%2F1"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4242%2Fcallback"
              "&scope=openid%20profile%20email%20offline_access&state=st~a.te_-&code_challenge=chal%2Blenge"
              "&code_challenge_method=S256");
}

TEST(AuthorizeUrl, StartsWithTheBaseUrlLessItsTrailingSlashes) {
    auth_test::ScopedEnv env{{"CLERK_FRONTEND_API", "https://clerk.example.test//"}};
    auto url = auth::authorize_url(auth::frontend_api(), "abc", "http://127.0.0.1:1/callback", "s", "c");
    EXPECT_TRUE(url.starts_with("https://clerk.example.test/oauth/authorize?response_type=code&client_id=")) << url;
}

TEST(Loopback, ListensOn127001WithTheCallbackRedirect) {
    auto loopback = auth::bind_loopback();
    ASSERT_TRUE(loopback) << loopback.error();
    EXPECT_NE(loopback->port, 0);
    EXPECT_EQ(loopback->redirect_uri, "http://127.0.0.1:" + std::to_string(loopback->port) + "/callback");
}

TEST(PendingSignInUrl, IsReplacedAndClearedAsAWhole) {
    auth::set_pending_sign_in_url("https://clerk.example.test/oauth/authorize?a=1");
    auth::set_pending_sign_in_url("https://clerk.example.test/oauth/authorize?a=2");
    EXPECT_EQ(auth::pending_sign_in_url(), "https://clerk.example.test/oauth/authorize?a=2");
    auth::set_pending_sign_in_url(std::nullopt);
    EXPECT_FALSE(auth::pending_sign_in_url().has_value());
}

}  // namespace
