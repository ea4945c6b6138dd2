// The account sign-in through the dispatcher, as the main window's page calls it,
// against the stand-in identity provider, the stand-in opener (a real child process
// that follows the authorize address as a browser would) and a private Secret Service.

#include "auth/auth_state.hpp"
#include "auth/identity_provider_fixture.hpp"
#include "auth/keychain.hpp"
#include "auth/token_endpoint.hpp"
#include "support/running_app.hpp"
#include "support/secret_service_session.hpp"
#include "util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

namespace {

using auth_test::FakeIdentityProvider;
using auth_test::ScopedEnv;
using shell::Json;
using testing_support::RunningApp;
using namespace std::chrono_literals;

// Runs the account commands against one live app and compares four things after each step: the
// reply, the emitted events, the session in memory and the refresh token in the credential store.
// The fixture sets the environment first and starts the app last; a test plays a restart by
// resetting and emplacing the app while the provider and the store stay as they are. The
// parameterized suite reuses that fixture for sign-ins that must end before any code is exchanged.
// This user object is what a good sign-in and each later status must answer.
Json const ada_json = {{"sub", "user_ada"}, {"email", "ada@example.test"}, {"name", "Ada Lovelace"}};

class AuthCommands : public testing::Test {
protected:
    void SetUp() override {
        (void)testing_support::SecretServiceSession::shared();
        // The credential store outlives a single test, so an item left behind must go before the
        // app starts. Cases that expect an empty store after a failed sign-in depend on this.
        ASSERT_TRUE(auth::clear_refresh_token());
        provider.point_at_me(env);
        env.set("ZANDREL_OPENER", auth_test::fake_opener().string());
        env.set("ORV_OPENER", std::nullopt);
        env.set("FAKE_OPENER_MODE", "follow");
        env.set("FAKE_OPENER_LOG", std::nullopt);
        // A minute keeps a slow child process from ending a good sign-in. The cases that need the
        // wait to run out set 10000 or 300 instead.
        env.set("ZANDREL_AUTH_SIGN_IN_WAIT_MS", "60000");
        running.emplace();
    }
    void TearDown() override {
        // The app stops before the item is cleared, so it cannot store a token after the clear.
        running.reset();
        (void)auth::clear_refresh_token();
    }

    // A missing answer is recorded as a failure and turned into a reply that is not ok, so callers
    // can read the result without checking for an empty optional.
    shell::headless::ReplyOutcome send(std::string const& command) {
        auto reply = running->platform().send(command, Json::object());
        EXPECT_TRUE(reply.has_value()) << command << " got no answer";
        return reply.value_or(shell::headless::ReplyOutcome{false, "(no answer)"});
    }

    // An unexpected success is recorded but does not stop the test. A reply that is not a string
    // comes back as dumped JSON, so the caller's comparison still shows what arrived.
    std::string failure_of(std::string const& command) {
        auto reply = send(command);
        EXPECT_FALSE(reply.ok) << command << " succeeded: " << reply.value.dump();
        return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
    }

    // Keeps the order of emission and reads the app's whole event list, not just what came since
    // the last command.
    std::vector<Json> progress_events() {
        std::vector<Json> payloads;
        for (auto const& event : running->platform().emitted())
            if (event.event == "auth:progress") payloads.push_back(event.payload);
        return payloads;
    }

    // Moves the expiry to 1, long past, so the next command that needs a token has to refresh. The
    // lock is needed because the session is shared with the running app. The assertion on a
    // missing session leaves only this helper, not the calling test.
    void make_session_stale() const {
        auto state = running->app().state<auth::AuthState>();
        std::lock_guard lock(state->mutex);
        ASSERT_TRUE(state->session);
        state->session->expires_at = 1;
    }

    // Looks at memory directly. Asking auth_status instead could itself create a session from the
    // stored refresh token and hide the difference.
    bool has_session() const {
        auto state = running->app().state<auth::AuthState>();
        std::lock_guard lock(state->mutex);
        return state->session.has_value();
    }

    // Members are destroyed in reverse order, so the app goes first, then the environment, and the
    // provider it talks to last.
    FakeIdentityProvider provider;
    ScopedEnv env;
    std::optional<RunningApp> running;
};

TEST_F(AuthCommands, SignInCompletesThroughTheBrowserAndStatusAnswersTheUser) {
    // The capture spans both commands and ends before the first fatal assertion, so a failing test
    // does not leave standard error redirected.
    testing::internal::CaptureStderr();
    auto reply = send("auth_sign_in");
    auto token = send("auth_token");
    auto standard_error = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, ada_json);

    EXPECT_EQ(progress_events(),
              (std::vector<Json>{{{"status", "validated"}, {"message", "Authentication validated"}},
                                 {{"status", "complete"}, {"message", "Successfully logged in to the app."}}}));
    auto status = send("auth_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value, ada_json);

    auto stats = provider.stats();
    EXPECT_EQ(stats["codeExchanges"], 1);
    EXPECT_EQ(stats["refreshes"], 0) << "a fresh session answers from memory";
    auto query = stats["authorizeQueries"][0].get<std::string>();
    std::vector<std::string> names;
    // Splits the query at each ampersand and keeps the part before the equals sign. For "a=1&b=2"
    // the first piece is "a=1" and start moves to 4; the second finds no separator, takes the
    // rest, and start becomes 7, the size, which ends the loop.
    for (std::size_t start = 0; start < query.size();) {
        auto end = query.find('&', start);
        auto piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        names.push_back(piece.substr(0, piece.find('=')));
        start = end == std::string::npos ? query.size() : end + 1;
    }
    // Compared as an ordered list: an extra, missing or moved parameter fails. The values are not
    // looked at.
    EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope", "state",
                                               "code_challenge", "code_challenge_method"}));

    auto stored = auth::load_refresh_token();
    ASSERT_TRUE(stored) << "the refresh token went to the credential store";
    ASSERT_TRUE(token.ok);
    // Neither token may appear in the captured output. Both are asserted to exist first, since
    // otherwise there would be no text to search for.
    EXPECT_EQ(standard_error.find(token.value.get<std::string>()), std::string::npos);
    EXPECT_EQ(standard_error.find(*stored), std::string::npos);
    // A finished sign-in is no longer pending, so there is no address left to open again.
    EXPECT_EQ(failure_of("auth_reopen_sign_in"), "No sign-in window is waiting. Click Sign in to start again.");
}

TEST_F(AuthCommands, ARestartSignsInAgainThroughTheStoredRefreshToken) {
    ASSERT_TRUE(send("auth_sign_in").ok);
    running.reset();
    running.emplace();
    // The new app has nothing in memory yet, which proves that the status below comes from the
    // stored token and not from an old session.
    EXPECT_FALSE(has_session());
    auto status = send("auth_status");
    ASSERT_TRUE(status.ok) << status.value.dump();
    EXPECT_EQ(status.value, ada_json);
    EXPECT_EQ(provider.stats()["refreshes"], 1);
    EXPECT_TRUE(has_session());
}

TEST_F(AuthCommands, TokenAnswersTheAccessTokenAndRefreshesAStaleOne) {
    ASSERT_TRUE(send("auth_sign_in").ok);
    auto first = send("auth_token");
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(first.value.is_string());
    EXPECT_EQ(send("auth_token").value, first.value);
    make_session_stale();
    auto refreshed = send("auth_token");
    ASSERT_TRUE(refreshed.ok) << refreshed.value.dump();
    EXPECT_NE(refreshed.value, first.value);
    // The two earlier answers came from memory; only the call after the expiry was moved counts as
    // a refresh.
    EXPECT_EQ(provider.stats()["refreshes"], 1);
}

TEST_F(AuthCommands, SignOutForgetsTheSessionAndDeletesTheItem) {
    ASSERT_TRUE(send("auth_sign_in").ok);
    auto signed_out = send("auth_sign_out");
    ASSERT_TRUE(signed_out.ok) << signed_out.value.dump();
    EXPECT_TRUE(signed_out.value.is_null());
    EXPECT_FALSE(has_session());
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    // With nobody signed in, status is a null answer, while asking for a token is an error.
    EXPECT_TRUE(send("auth_status").value.is_null());
    EXPECT_EQ(failure_of("auth_token"), "not signed in");
}

TEST_F(AuthCommands, ASignInWithoutRefreshTokenDeletesAnEarlierAccountsOne) {
    ASSERT_TRUE(auth::store_refresh_token("refresh-token-of-an-earlier-account"));
    // This sign-in succeeds without bringing a refresh token. If the older item stayed, the next
    // start would use it and sign in the earlier account.
    provider.configure({{"issueRefreshToken", false}});
    ASSERT_TRUE(send("auth_sign_in").ok);
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    running.reset();
    running.emplace();
    EXPECT_TRUE(send("auth_status").value.is_null()) << "the next start signs nobody in";
}

TEST_F(AuthCommands, ARevokedRefreshTokenGivesTheProvidersAnswer) {
    ASSERT_TRUE(send("auth_sign_in").ok);
    auto stored = auth::load_refresh_token();
    provider.revoke_refresh_tokens();
    // Without this the fresh session would answer from memory and the revocation would go
    // unnoticed.
    make_session_stale();
    auto message = failure_of("auth_status");
    EXPECT_TRUE(message.starts_with("token endpoint 400 Bad Request: ")) << message;
    EXPECT_NE(message.find("revoked"), std::string::npos) << message;
    EXPECT_EQ(auth::load_refresh_token(), stored) << "the item stays for the user to sign in again";
}

struct FailedSignIn {
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // only letters, digits and underscores.
    char const* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    Json provider;
    std::string message;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(FailedSignIn const& c, std::ostream* out) {
    *out << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AuthSignInFailures : public AuthCommands, public testing::WithParamInterface<FailedSignIn> {};

TEST_P(AuthSignInFailures, EndWithTheirMessageAndLeaveNothingBehind) {
    auto const& c = GetParam();
    // The app is already running here, so these cases rely on the sign-in reading its settings
    // when the command arrives, not at start-up.
    for (auto const& [name, value] : c.environment) env.set(name, value);
    provider.configure(c.provider);
    EXPECT_EQ(failure_of("auth_sign_in"), c.message);
    EXPECT_FALSE(has_session());
    EXPECT_FALSE(auth::load_refresh_token().has_value());
    EXPECT_EQ(failure_of("auth_reopen_sign_in"), "No sign-in window is waiting. Click Sign in to start again.");
    // Each case has to end before the token endpoint is asked to exchange a code.
    EXPECT_EQ(provider.stats()["codeExchanges"], 0);
}

// The cases follow the path of a sign-in: missing configuration, an opener that fails or cannot
// start, an answer that denies or carries a foreign state, and no answer at all. The last waits
// only 300 ms because nothing is going to arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthSignInFailures,
    testing::Values(FailedSignIn{"empty_frontend_api",
                                 {{"CLERK_FRONTEND_API", ""}},
                                 Json::object(),
                                 "Clerk OAuth is not configured. Set CLERK_FRONTEND_API and CLERK_OAUTH_CLIENT_ID."},
                    FailedSignIn{"empty_client_id",
                                 {{"CLERK_OAUTH_CLIENT_ID", ""}},
                                 Json::object(),
                                 "Clerk OAuth is not configured. Set CLERK_FRONTEND_API and CLERK_OAUTH_CLIENT_ID."},
                    // The wait is 60 s: only an opener failure reported at once ends it this soon.
                    FailedSignIn{"opener_fails",
                                 {{"FAKE_OPENER_MODE", "fail"}},
                                 Json::object(),
                                 "failed to open browser: the system opener failed with exit status 3"},
                    FailedSignIn{
                        "missing_opener",
                        {{"ZANDREL_OPENER", "/nonexistent/opener"}},
                        Json::object(),
                        "failed to open browser: failed to start /nonexistent/opener: No such file or directory"},
                    FailedSignIn{"provider_denies", {}, {{"authorize", "deny"}}, "authorization error: access_denied"},
                    // The foreign state is named when the wait runs out, which must leave the
                    // opener ample room to bring it even on a loaded machine.
                    FailedSignIn{"foreign_state",
                                 {{"ZANDREL_AUTH_SIGN_IN_WAIT_MS", "10000"}},
                                 {{"authorize", "foreign-state"}},
                                 "oauth state mismatch (possible interception)"},
                    FailedSignIn{"browser_never_returns",
                                 {{"ZANDREL_AUTH_SIGN_IN_WAIT_MS", "300"}, {"FAKE_OPENER_MODE", "record"}},
                                 Json::object(),
                                 "Sign-in timed out. Click Sign in to try again."}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(AuthCommands, ReopenOpensTheSameAddressAndThatSignInStillFinishes) {
    util_test::TempFolder folder;
    auto log = folder.path() / "opened.txt";
    // In this mode the opener logs the address and does not follow it, which keeps the sign-in
    // pending while the test reopens it.
    env.set("FAKE_OPENER_MODE", "record");
    env.set("FAKE_OPENER_LOG", log.string());
    // The reply comes only when the sign-in ends, so a blocking send would leave no chance to
    // reopen it.
    auto sign_in = running->platform().send_async("auth_sign_in", "{}");

    // Reads the log afresh on each call. A file that does not exist yet simply gives no lines.
    auto lines = [&] {
        std::vector<std::string> read;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) read.push_back(line);
        return read;
    };
    // Waits up to 600 times 50 ms, 30 seconds in all, and stops at the first logged address.
    for (int i = 0; i < 600 && lines().empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(lines().size(), 1u) << "the browser was not opened";

    auto reopened = send("auth_reopen_sign_in");
    ASSERT_TRUE(reopened.ok) << reopened.value.dump();
    EXPECT_TRUE(reopened.value.is_null());
    auto opened = lines();
    ASSERT_EQ(opened.size(), 2u);
    // The address carries the state and the code challenge, so an identical one can still complete
    // the sign-in that is waiting.
    EXPECT_EQ(opened[1], opened[0]);

    // The user completes the reopened page.
    env.set("FAKE_OPENER_MODE", "follow");
    util::SpawnOptions browser;
    browser.program = auth_test::fake_opener();
    browser.args = {opened[1]};
    browser.folder = folder.path();
    // The snapshot is taken after the mode was set to follow, so this child completes the page
    // where the earlier ones only logged it.
    browser.environment = util::environment_snapshot();
    auto child = util::spawn(browser);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait());

    // The bounded wait makes a sign-in that never finishes a test failure; calling get directly
    // would block without limit.
    ASSERT_EQ(sign_in.wait_for(30s), std::future_status::ready);
    auto reply = sign_in.get();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, ada_json);
}

}  // namespace
