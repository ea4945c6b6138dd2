#include "auth/id_token.hpp"
#include "auth/keychain.hpp"
#include "auth/session.hpp"
#include "auth/token_endpoint.hpp"
#include "identity_provider_fixture.hpp"
#include "support/secret_service_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

using auth_test::FakeIdentityProvider;
using auth_test::ScopedEnv;
using namespace std::chrono_literals;

auth::UserInfo const ada{"user_ada", "ada@example.test", "Ada Lovelace"};
auth::UserInfo const grace{"user_grace", "grace@example.test", "Grace Hopper"};

// Starts right after a second begins, so that "now" in whole seconds stays the
// same while a short check runs.
void at_the_start_of_a_second() {
    auto now = std::chrono::system_clock::now();
    auto next = std::chrono::ceil<std::chrono::seconds>(now) + 5ms;
    std::this_thread::sleep_until(next);
}

class Keychain : public testing::Test {
protected:
    void SetUp() override {
        (void)testing_support::SecretServiceSession::shared();
        ASSERT_TRUE(auth::clear_refresh_token());
    }
    void TearDown() override { (void)auth::clear_refresh_token(); }
};

TEST_F(Keychain, StoresReplacesLoadsAndDeletesTheRefreshToken) {
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    ASSERT_TRUE(auth::store_refresh_token("rt-one"));
    ASSERT_TRUE(auth::store_refresh_token("rt-two"));
    EXPECT_EQ(auth::load_refresh_token(), "rt-two");
    ASSERT_TRUE(auth::clear_refresh_token());
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    EXPECT_TRUE(auth::clear_refresh_token()) << "a missing item counts as deleted";
}

// The offline mode points the application at a Secret Service of its own by its bus's address.
TEST_F(Keychain, KeepsTheRefreshTokenInTheSecretServiceOfTheBusTheSettingNames) {
    ScopedEnv env{{"ZANDREL_SECRET_SERVICE_BUS", testing_support::SecretServiceSession::shared().bus_address()}};
    ASSERT_TRUE(auth::store_refresh_token("rt-own"));
    EXPECT_EQ(auth::load_refresh_token(), "rt-own");

    // A bus nobody answers on: every call says so, and nothing goes to the session bus's keyring.
    auto nowhere = "unix:path=" + (std::filesystem::temp_directory_path() / "zandrel-no-bus-here").string();
    env.set("ZANDREL_SECRET_SERVICE_BUS", nowhere);
    for (auto const& status : {auth::store_refresh_token("rt-nowhere"), auth::clear_refresh_token()}) {
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().starts_with("credential store failed to reach the Secret Service at " + nowhere))
            << status.error();
    }
    EXPECT_FALSE(auth::load_refresh_token().has_value());

    // Here the named bus is the session bus: its keyring holds the one item, as stored through the setting.
    env.set("ZANDREL_SECRET_SERVICE_BUS", std::nullopt);
    EXPECT_EQ(auth::load_refresh_token(), "rt-own");
}

class Session : public Keychain {
protected:
    void SetUp() override {
        Keychain::SetUp();
        provider.point_at_me(env);
    }

    // A refresh token as a sign-in would have left it, and the stand-in's answer.
    util::Json store_issued_refresh_token() {
        auto issued = provider.issue();
        EXPECT_TRUE(auth::store_refresh_token(issued["refresh_token"].get<std::string>()));
        return issued;
    }

    void plant_session(std::string token, auth::UserInfo user, std::uint64_t expires_at) {
        std::lock_guard lock(state.mutex);
        state.session = auth::ActiveSession{std::move(token), std::move(user), expires_at};
    }

    [[nodiscard]] int refreshes() const { return provider.stats()["refreshes"].get<int>(); }

    // Plants a session `ahead` seconds from now and runs `check` on it, again when a
    // second began in between (a loaded machine can pause a test that long), so the
    // edge of the refresh window is judged at the second it was planted in.
    template <class Check>
    auto planted_and_checked(std::string const& token, std::uint64_t ahead, Check check) {
        for (int attempt = 1;; ++attempt) {
            at_the_start_of_a_second();
            auto planted_at = auth::unix_now();
            plant_session(token, ada, planted_at + ahead);
            auto outcome = check();
            if (auth::unix_now() == planted_at || attempt == 20) return outcome;
        }
    }

    // Whether a refresh is in flight within a generous bound.
    bool eventually_refreshing() {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(state.mutex);
                if (state.refreshing) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    FakeIdentityProvider provider;
    ScopedEnv env;
    auth::AuthState state;
};

TEST_F(Session, NobodyIsSignedInWithoutSessionOrStoredToken) {
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user) << user.error();
    EXPECT_FALSE(user->has_value());
    auto token = auth::auth_token(state);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "not signed in");
}

TEST_F(Session, AStaleSessionWithoutStoredTokenIsNotSignedIn) {
    plant_session("old", ada, 1);
    auto token = auth::auth_token(state);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "not signed in");
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->has_value());
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.session->access_token, "old") << "the stale session stays as it was";
}

TEST_F(Session, AfterARestartTheStoredTokenSignsInWithTheUserOfTheNewIdToken) {
    provider.configure({{"user", {{"sub", grace.sub}, {"email", *grace.email}, {"name", *grace.name}}}});
    store_issued_refresh_token();
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(*user, grace);
    std::lock_guard lock(state.mutex);
    ASSERT_TRUE(state.session);
    EXPECT_TRUE(auth::is_fresh(*state.session, auth::unix_now()));
}

TEST_F(Session, ARefreshWithoutIdTokenGivesTheEmptyUserToStatus) {
    store_issued_refresh_token();
    provider.configure({{"includeIdToken", false}});
    plant_session("old", ada, 1);
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(*user, auth::empty_user());
}

TEST_F(Session, TokenKeepsTheUserItFoundWhileStatusTakesTheNewOne) {
    provider.configure({{"user", {{"sub", grace.sub}, {"email", *grace.email}, {"name", *grace.name}}}});
    store_issued_refresh_token();
    plant_session("old", ada, 1);
    auto token = auth::auth_token(state);
    ASSERT_TRUE(token) << token.error();
    EXPECT_NE(*token, "old");
    {
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.session->user, ada);
    }
    plant_session(*token, ada, 1);
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(*user, grace);
}

TEST_F(Session, RefreshesAt30SecondsLeftAndNotAt31) {
    store_issued_refresh_token();
    // Counted per attempt: a retried attempt may have refreshed.
    auto [fresh, fresh_refreshes] = planted_and_checked("thirty-one", 31, [&] {
        int before = refreshes();
        auto token = auth::auth_token(state).value_or("(failed)");
        return std::pair{token, refreshes() - before};
    });
    EXPECT_EQ(fresh, "thirty-one");
    EXPECT_EQ(fresh_refreshes, 0);

    int before = refreshes();
    at_the_start_of_a_second();
    plant_session("thirty", ada, auth::unix_now() + 30);
    auto token = auth::auth_token(state);
    ASSERT_TRUE(token) << token.error();
    EXPECT_NE(*token, "thirty");
    EXPECT_EQ(refreshes() - before, 1);
}

TEST_F(Session, StatusOfAFreshSessionDoesNotTouchTheKeychain) {
    // No stored token: an answer other than the session's user would show a lookup.
    auto user = planted_and_checked("fresh", 31, [&] { return auth::auth_status(state); });
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, ada);

    at_the_start_of_a_second();
    plant_session("stale", ada, auth::unix_now() + 30);
    user = auth::auth_status(state);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->has_value());
}

TEST_F(Session, ARotatedRefreshTokenReplacesTheStoredOne) {
    auto issued = store_issued_refresh_token();
    ASSERT_TRUE(auth::auth_status(state));
    auto stored = auth::load_refresh_token();
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, issued["refresh_token"].get<std::string>());

    // The rotated one works; the first would be refused as reused.
    plant_session("old", ada, 1);
    EXPECT_TRUE(auth::auth_token(state));
    EXPECT_EQ(provider.stats()["reusedRefreshTokens"], 0);
}

TEST_F(Session, ARefreshWithoutNewRefreshTokenKeepsTheStoredOne) {
    auto issued = store_issued_refresh_token();
    provider.configure({{"rotateRefreshTokens", false}});
    ASSERT_TRUE(auth::auth_status(state));
    EXPECT_EQ(auth::load_refresh_token(), issued["refresh_token"].get<std::string>());
}

TEST_F(Session, ARevokedRefreshTokenFailsWithTheEndpointsAnswerAndChangesNothing) {
    auto issued = store_issued_refresh_token();
    provider.revoke_refresh_tokens();
    plant_session("old", ada, 1);
    auto user = auth::auth_status(state);
    ASSERT_FALSE(user);
    EXPECT_EQ(
        user.error(),
        R"(token endpoint 400 Bad Request: {"error":"invalid_grant","error_description":"refresh token is invalid, revoked or already used"})");
    auto token = auth::auth_token(state);
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error().starts_with("token endpoint 400 Bad Request: ")) << token.error();
    EXPECT_EQ(auth::load_refresh_token(), issued["refresh_token"].get<std::string>());
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.session->access_token, "old");
}

TEST_F(Session, OverlappingRefreshesShareOneRequest) {
    store_issued_refresh_token();
    provider.configure({{"refreshDelayMs", 300}});
    plant_session("old", ada, 1);
    std::vector<Result<std::string>> tokens(6, std::unexpected(std::string("not run")));
    std::vector<std::optional<Result<std::optional<auth::UserInfo>>>> users(2);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        callers.emplace_back([&, i] { tokens[i] = auth::auth_token(state); });
    for (std::size_t i = 0; i < users.size(); ++i)
        callers.emplace_back([&, i] { users[i] = auth::auth_status(state); });
    for (auto& caller : callers) caller.join();

    for (auto const& token : tokens) {
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(*token, *tokens.front());
    }
    for (auto const& user : users) ASSERT_TRUE(*user) << (*user).error();
    auto stats = provider.stats();
    EXPECT_EQ(stats["refreshes"], 1);
    EXPECT_EQ(stats["reusedRefreshTokens"], 0);
}

TEST_F(Session, SignOutForgetsTheSessionAndDeletesTheItem) {
    store_issued_refresh_token();
    plant_session("fresh", ada, auth::unix_now() + 3600);
    ASSERT_TRUE(auth::auth_sign_out(state));
    {
        std::lock_guard lock(state.mutex);
        EXPECT_FALSE(state.session.has_value());
    }
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    auto user = auth::auth_status(state);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->has_value());
    EXPECT_TRUE(auth::auth_sign_out(state)) << "signing out with nothing stored succeeds";
}

TEST_F(Session, ARefreshThatFinishesAfterASignOutDoesNotSignBackIn) {
    store_issued_refresh_token();
    // The refresh is held until the sign-out is done, however slowly either runs.
    provider.configure({{"holdRefresh", true}});
    plant_session("old", ada, 1);
    std::optional<Result<std::string>> token;
    std::thread refreshing([&] { token = auth::auth_token(state); });
    bool signed_out = eventually_refreshing() && auth::auth_sign_out(state).has_value();
    provider.configure({{"holdRefresh", false}});
    refreshing.join();
    ASSERT_TRUE(signed_out);

    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->has_value()) << "the refresh of a signed-out account answers no token";
    EXPECT_FALSE(auth::load_refresh_token().has_value()) << "the rotated token must not be stored again";
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.session.has_value());
}

}  // namespace
