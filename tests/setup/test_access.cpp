#include "setup_fixture.hpp"

#include "setup/access.hpp"
#include "setup/auth_mode.hpp"
#include "setup/engine_login.hpp"
#include "setup/keys.hpp"

#include <chrono>
#include <thread>

using namespace setup_test;

namespace {

// Waits until `condition` holds. The bound only keeps a broken build from hanging;
// a loaded machine may take many seconds to start and end a fake agent.
template <class Condition>
bool eventually(Condition condition) {
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string const claude_url = "https://claude.ai/oauth/authorize?code=true&state=abc";

util::Json claude_login(util::Json codes = util::Json::object()) {
    return {{"readCode", true},
            {"stdout",
             "Opening browser...\n\x1b[1mVisit \x1b[36m" + claude_url + "\x1b[0m.\nPaste code here if prompted >\n"},
            {"codes", codes},
            {"badCode", {{"stderr", "OAuth error: invalid code for claude\n"}, {"exit", 1}}}};
}

}  // namespace

TEST(SignInUrl, FindsTheFirstAddressWithoutEscapesOrFinalFullStops) {
    struct Case {
        std::string output;
        std::optional<std::string> url;
    };
    for (auto const& [output, url] : std::vector<Case>{
             {"go to \x1b[4mhttps://claude.ai/a?b=c\x1b[0m...\n", "https://claude.ai/a?b=c"},
             {"<https://auth.openai.com/x> and https://later.example/", "https://auth.openai.com/x"},
             {"\"https://claude.ai/q\"", "https://claude.ai/q"},
             {"url: https://claude.ai/z\u00a0next", "https://claude.ai/z"},
             {"http://claude.ai/plain only", std::nullopt},
             {"nothing here", std::nullopt},
         }) {
        EXPECT_EQ(setup::find_sign_in_url(output), url) << output;
    }
}

TEST(SignInUrl, AcceptsOnlyTheVendorsOrigins) {
    struct Case {
        std::string engine;
        std::string url;
        bool accepted;
    };
    for (auto const& [engine, url, accepted] : std::vector<Case>{
             {"claude", "https://claude.ai/oauth/authorize?x=1", true},
             {"claude", "https://claude.com/cai/oauth/authorize", true},
             {"claude", "https://claude.ai.evil.example/", false},
             {"claude", "https://auth.openai.com/authorize", false},
             {"codex", "https://auth.openai.com/oauth/authorize?client=1", true},
             {"codex", "https://auth.openai.com", false},
             {"codex", "https://auth.openai.com@evil.example/", false},
             {"gemini", "https://claude.ai/", false},
         }) {
        EXPECT_EQ(setup::sign_in_url_accepted(engine, url), accepted) << engine << " " << url;
    }
}

using SignIn = SetupTest;

TEST_F(SignIn, OriginsComeFromSettingsAndOnlyWholeHostPrefixesCount) {
    env.set("ZANDREL_CODEX_SIGNIN_ORIGINS",
            "https://login.test.example/, https://half, http://plain.example/,https://x.example/path/");
    EXPECT_EQ(setup::accepted_sign_in_origins("codex"), (std::vector<std::string>{"https://login.test.example/"}));
    EXPECT_TRUE(setup::sign_in_url_accepted("codex", "https://login.test.example/a"));
    EXPECT_FALSE(setup::sign_in_url_accepted("codex", "https://auth.openai.com/a"));
}

TEST_F(SignIn, ClaudeSignInOpensTheBrowserAndFinishesWithTheCode) {
    auto opened = install_opener();
    env.set("ANTHROPIC_API_KEY", "sk-ant-secret");
    ASSERT_TRUE(setup::set_engine_auth_mode("claude", "api_key"));
    install_agent("claude",
                  {{"auth login --claudeai", claude_login({{"good-code", {{"stdout", "Login successful\n"}}}})}});

    auto start = setup::engine_login("claude");
    ASSERT_TRUE(start) << start.error();
    EXPECT_TRUE(start->login_id.starts_with("claude-")) << start->login_id;
    EXPECT_EQ(setup::to_json(*start).dump(), util::Json({{"loginId", start->login_id},
                                                         {"engine", "claude"},
                                                         {"authUrl", claude_url},
                                                         {"requiresCode", true},
                                                         {"message", "Paste the authorization code shown by Claude."}})
                                                 .dump());
    // The opener is not waited for, so its note may land a moment later.
    EXPECT_TRUE(eventually([&] { return lines_of(opened) == std::vector<std::string>{claude_url}; }));
    EXPECT_FALSE(setup::read_auth_mode("claude"));
    auto calls = agent_calls("claude");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["env"]["BROWSER"], "true");
    EXPECT_FALSE(calls[0]["env"].contains("ANTHROPIC_API_KEY"));
    EXPECT_EQ(calls[0]["env"]["CLAUDE_CONFIG_DIR"], (data() / "engines/claude").string());

    auto waiting = setup::engine_login_poll(start->login_id);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(setup::to_json(*waiting).dump(),
              util::Json({{"complete", false}, {"ok", false}, {"message", "Waiting for browser sign-in"}}).dump());

    EXPECT_EQ(error_text(setup::engine_login_submit_code(start->login_id, "  ")), "authorization code is required");
    auto done = setup::engine_login_submit_code(start->login_id, "  good-code \n");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(setup::to_json(*done).dump(),
              util::Json({{"complete", true}, {"ok", true}, {"message", "Sign-in complete"}}).dump());
    EXPECT_EQ(error_text(setup::engine_login_submit_code(start->login_id, "good-code")), "sign-in session expired");
    EXPECT_EQ(setup::engine_login_poll(start->login_id)->message, "Sign-in finished");
}

TEST_F(SignIn, CodeOutcomesFailedAndTimedOut) {
    install_opener();
    install_agent("claude", {{"auth login --claudeai", claude_login({{"slow", {{"hang", true}}}})}});
    // Only the case that must run out gets a short wait; the other has ample room.
    struct Case {
        std::string code;
        std::string code_wait;
        setup::EngineLoginPoll outcome;
    };
    for (auto const& [code, code_wait, outcome] : std::vector<Case>{
             {"wrong", "120", {true, false, "OAuth error: invalid code for claude"}},
             {"slow", "0.5", {true, false, "Sign-in timed out"}},
         }) {
        env.set("ZANDREL_LOGIN_CODE_TIMEOUT_SECONDS", code_wait);
        auto start = setup::engine_login("claude");
        ASSERT_TRUE(start) << start.error();
        auto result = setup::engine_login_submit_code(start->login_id, code);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(setup::to_json(*result), setup::to_json(outcome)) << code;
    }
    EXPECT_EQ(setup::pending_login_count(), 0u);
}

TEST_F(SignIn, CodexSignInIsPolledToItsEnd) {
    auto opened = install_opener();
    auto url = std::string("https://auth.openai.com/oauth/authorize?client_id=app");
    // The agent ends only once the test lets it, so the sign-in has started by then.
    auto release = root() / "release";
    struct Case {
        util::Json reply;
        setup::EngineLoginPoll outcome;
    };
    for (auto const& [reply, outcome] : std::vector<Case>{
             {{{"stdout", "Starting login server\nOpen " + url + "\n"}, {"exitWhen", release.string()}},
              {true, true, "Sign-in complete"}},
             {{{"stdout", url + "\n"},
               {"stderr", "codex failed: port in use\n\n"},
               {"exitWhen", release.string()},
               {"exit", 1}},
              {true, false, "engine failed: port in use"}},
             // The address line is never given as the reason of a silent failure.
             {{{"stdout", url + "\n  \n"}, {"exitWhen", release.string()}, {"exit", 1}},
              {true, false, "Sign-in failed"}},
         }) {
        fs::remove(release);
        install_agent("codex", {{"login", reply}});
        auto start = setup::engine_login("codex");
        ASSERT_TRUE(start) << start.error();
        EXPECT_FALSE(start->requires_code);
        EXPECT_EQ(start->message, "Finish sign-in in the browser.");
        write_text(release, "");
        setup::EngineLoginPoll poll;
        ASSERT_TRUE(eventually([&] {
            auto answer = setup::engine_login_poll(start->login_id);
            if (!answer) return false;
            poll = *answer;
            return poll.complete;
        }));
        EXPECT_EQ(setup::to_json(poll), setup::to_json(outcome)) << reply.dump();
    }
}

TEST_F(SignIn, StartFailuresEndTheChild) {
    auto opened = install_opener();
    // Only the agent that never gives an address waits out a short limit; the others end
    // the wait themselves, however slowly a loaded machine starts them.
    struct Case {
        std::string engine;
        util::Json reply;
        std::string url_wait;
        std::string error;
    };
    for (auto const& [engine, reply, url_wait, error] : std::vector<Case>{
             {"codex",
              {{"stdout", "Open https://evil.example/login now\n"}, {"hang", true}},
              "120",
              "refused unexpected codex sign-in URL"},
             {"claude", {{"exit", 1}}, "120", "claude sign-in exited early: exit status 1"},
             {"claude", {{"stderr", "first\nboom\n"}, {"exit", 2}}, "120", "claude sign-in exited early: boom"},
             {"codex",
              {{"stdout", "waiting...\n"}, {"hang", true}},
              "0.4",
              "codex did not provide a browser sign-in URL"},
         }) {
        env.set("ZANDREL_LOGIN_URL_WAIT_SECONDS", url_wait);
        install_agent(engine, {{engine == "claude" ? "auth login --claudeai" : "login", reply}});
        EXPECT_EQ(error_text(setup::engine_login(engine)), error);
    }
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_EQ(setup::pending_login_count(), 0u);

    // Only an opener that cannot start fails the sign-in; one that exits non-zero does not.
    env.set("ZANDREL_LOGIN_URL_WAIT_SECONDS", "120");
    install_agent("codex",
                  {{"login", {{"stdout", "https://auth.openai.com/x\n"}, {"hang", true}}}, {"logout", {{"exit", 0}}}});
    env.set("ZANDREL_OPENER", (root() / "no-such-opener").string());
    auto failed = setup::engine_login("codex");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("failed to open browser: ")) << failed.error();
    EXPECT_EQ(setup::pending_login_count(), 0u);

    install_opener(3);
    auto started = setup::engine_login("codex");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(setup::pending_login_count(), 1u);
    ASSERT_TRUE(setup::engine_logout("codex"));
    EXPECT_EQ(setup::pending_login_count(), 0u);
}

TEST_F(SignIn, APendingSignInThatNeverEndsExpiresAndPollsAsFailed) {
    install_opener();
    install_agent("codex",
                  {{"login", {{"stdout", "https://auth.openai.com/x\n"}, {"hang", true}}}, {"logout", {{"exit", 0}}}});
    auto lasting = setup::engine_login("codex");
    ASSERT_TRUE(lasting) << lasting.error();
    env.set("ZANDREL_LOGIN_PENDING_TIMEOUT_SECONDS", "0.5");
    auto start = setup::engine_login("codex");
    ASSERT_TRUE(start) << start.error();
    ASSERT_TRUE(eventually([] { return setup::pending_login_count() == 1; }));
    // Every later poll says so, and a code can no longer be given.
    util::Json const expired = setup::to_json(setup::EngineLoginPoll{true, false, "Sign-in expired"});
    for (int poll = 0; poll < 2; ++poll) EXPECT_EQ(setup::to_json(*setup::engine_login_poll(start->login_id)), expired);
    EXPECT_EQ(error_text(setup::engine_login_submit_code(start->login_id, "late")), "sign-in session expired");
    // The sign-in that has not expired is still waiting.
    EXPECT_EQ(setup::engine_login_poll(lasting->login_id)->message, "Waiting for browser sign-in");
    EXPECT_EQ(setup::engine_login_poll("codex-0-unknown")->message, "Sign-in finished");
    ASSERT_TRUE(setup::engine_logout("codex"));
    EXPECT_EQ(setup::pending_login_count(), 0u);
}

TEST_F(SignIn, MissingBuildersAndUnknownEngines) {
    EXPECT_EQ(error_text(setup::engine_login("claude")), "claude builder is not prepared");
    EXPECT_EQ(error_text(setup::engine_logout("codex")), "codex builder is not prepared");
    for (auto bad : {"Claude", "gemini", ""}) {
        std::string expected = "unknown engine: " + std::string(bad);
        EXPECT_EQ(error_text(setup::engine_login(bad)), expected);
        EXPECT_EQ(error_text(setup::engine_logout(bad)), expected);
        EXPECT_EQ(error_text(setup::engine_auth_status(bad)), expected);
        EXPECT_EQ(error_text(setup::set_engine_auth_mode(bad, "api_key")), expected);
        EXPECT_EQ(error_text(setup::require_engine_auth(bad)), expected);
    }
}

TEST_F(SignIn, SignOutPhrases) {
    struct Case {
        util::Json reply;
        std::string error;  // empty: "Subscription unlinked"
    };
    for (auto const& [reply, error] : std::vector<Case>{
             {{{"stdout", "Logged out\n"}}, ""},
             {{{"stderr", "Error: Not Logged In\n"}, {"exit", 1}}, ""},
             {{{"stdout", "You are NOT SIGNED IN"}, {"exit", 1}}, ""},
             {{{"stderr", "no credentials found"}, {"exit", 3}}, ""},
             {{{"stderr", "No authentication present"}, {"exit", 1}}, ""},
             {{{"exit", 1}}, "failed to unlink claude subscription"},
             {{{"stdout", "step\n"}, {"stderr", "  keychain locked  \n\n"}, {"exit", 1}}, "keychain locked"},
         }) {
        install_agent("claude", {{"auth logout", reply}});
        auto result = setup::engine_logout("claude");
        if (error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(setup::to_json(*result).dump(), R"({"ok":true,"message":"Subscription unlinked"})");
        } else {
            EXPECT_EQ(error_text(result), error);
        }
    }
}

TEST_F(SignIn, SignOutEndsPendingSignInsOfThatBuilder) {
    install_opener();
    install_agent("codex",
                  {{"login", {{"stdout", "https://auth.openai.com/x\n"}, {"hang", true}}}, {"logout", {{"exit", 0}}}});
    auto first = setup::engine_login("codex");
    auto second = setup::engine_login("codex");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(setup::pending_login_count(), 2u);
    ASSERT_TRUE(setup::engine_logout("codex"));
    EXPECT_EQ(setup::pending_login_count(), 0u);
}

using AccessTest = SetupTest;

TEST_F(AccessTest, AuthModeFileRules) {
    ASSERT_TRUE(setup::set_engine_auth_mode("codex", " api_key "));
    EXPECT_EQ(read_text(data() / "engines/codex/auth-mode.txt"), "api_key");
    EXPECT_TRUE(setup::read_auth_mode("codex"));
    EXPECT_EQ(error_text(setup::set_engine_auth_mode("codex", " API_KEY")), "unknown auth mode:  API_KEY");
    struct Case {
        std::optional<std::string> content;
        bool api_key;
    };
    for (auto const& [content, api_key] : std::vector<Case>{
             {"api_key\n", true}, {"API_KEY", false}, {"", false}, {"subscription", false}, {std::nullopt, false}}) {
        auto path = data() / "engines/claude/auth-mode.txt";
        if (content)
            write_text(path, *content);
        else
            fs::remove(path);
        EXPECT_EQ(setup::read_auth_mode("claude"), api_key) << content.value_or("(missing)");
    }
}

TEST_F(AccessTest, StatusAndRequirementFollowTheModeTheCheckAndTheKey) {
    EXPECT_EQ(setup::engine_auth_status("claude")->message, "Claude builder is not prepared");
    EXPECT_EQ(error_text(setup::require_engine_auth("codex")), "Codex builder is not prepared");

    install_agent("claude",
                  {{"auth status --json", {{"stdout", R"({"loggedIn": true, "email": "a@b"})"}, {"exit", 1}}}});
    install_agent("codex", {{"login status", {{"stdout", "Not Logged In\n"}}}});
    auto claude = setup::engine_auth_status("claude");
    ASSERT_TRUE(claude);
    EXPECT_EQ(setup::to_json(*claude).dump(), util::Json({{"engine", "claude"},
                                                          {"mode", "subscription"},
                                                          {"subscriptionSignedIn", true},
                                                          {"apiKeyPresent", false},
                                                          {"message", "Ready"}})
                                                  .dump());
    EXPECT_TRUE(setup::require_engine_auth("claude"));
    EXPECT_EQ(setup::engine_auth_status("codex")->message, "Not signed in");
    EXPECT_EQ(error_text(setup::require_engine_auth("codex")), "Not signed in");

    install_agent("claude", {{"auth status --json", {{"stdout", R"({"loggedIn": "true"})"}}}});
    EXPECT_FALSE(setup::claude_subscription_signed_in().signed_in);

    ASSERT_TRUE(setup::set_engine_auth_mode("codex", "api_key"));
    auto needed = setup::engine_auth_status("codex");
    EXPECT_EQ(needed->mode, "api_key");
    EXPECT_EQ(needed->message, "OpenAI API key needed");
    EXPECT_EQ(error_text(setup::require_engine_auth("codex")), "OpenAI API key is missing");
    ASSERT_TRUE(setup::set_provider_key("openai", "sk-oa-1"));
    EXPECT_EQ(setup::engine_auth_status("codex")->message, "Ready");
    EXPECT_TRUE(setup::engine_auth_status("codex")->api_key_present);
    EXPECT_TRUE(setup::require_engine_auth("codex"));
}

TEST_F(AccessTest, AStatusCommandThatHangsCountsAsNotSignedIn) {
    env.set("ZANDREL_ENGINE_TOOL_TIMEOUT_SECONDS", "0.5");
    install_agent("codex", {{"login status", {{"hang", true}}}});
    auto check = setup::codex_subscription_signed_in();
    EXPECT_FALSE(check.signed_in);
    EXPECT_EQ(check.message, "Could not check Codex sign-in");
}
