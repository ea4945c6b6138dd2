// The toolchain and builder-access commands through the real dispatcher, against the
// stand-ins: fake release downloads, fake agents, a private Secret Service.

#include "setup/setup_fixture.hpp"
#include "support/running_app.hpp"

#include "setup/layout.hpp"
#include "util/crypto.hpp"

using namespace setup_test;
using testing_support::RunningApp;

namespace {

class SetupCommands : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // OpenSSL registers its exit cleanup on first use; starting it before the
        // command thread exists makes that cleanup run after the thread is joined, so
        // the thread's OpenSSL state is freed instead of reported as leaked.
        (void)util::random_bytes(1);
        releases.emplace(root() / "www");
        env.set("ZANDREL_NODE_DIST_URL", releases->url());
        env.set("ZANDREL_CLAUDE_RELEASES_URL", releases->url() + "/claude-code-releases");
        env.set("ZANDREL_CODEX_INSTALL_URL", releases->url());
        env.set("ZANDREL_OLLAMA_RELEASES_API", releases->url());
        running.emplace();
    }
    void TearDown() override {
        running.reset();
        SetupTest::TearDown();
    }

    shell::headless::ReplyOutcome send(std::string const& command, util::Json payload = util::Json::object()) {
        auto reply = running->platform().send(command, payload, "main", "main", "zandrel://localhost/index.html",
                                              std::chrono::seconds(60));
        if (!reply) throw std::runtime_error("no reply to " + command);
        return *reply;
    }

    void publish_node(std::string const& version_line, bool good_checksum = true) {
        fs::create_directories(root() / "work");
        auto archive =
            make_archive(root() / "work", util::Json::array({{{"name", "node-v22.22.3-linux-x64/bin/node"},
                                                              {"content", "#!/bin/sh\necho " + version_line + "\n"},
                                                              {"mode", 0755}}}));
        releases->put("/dist/v22.22.3/node-v22.22.3-linux-x64.tar.gz", archive);
        releases->put(
            "/dist/v22.22.3/SHASUMS256.txt",
            (good_checksum ? util::sha256_hex(archive) : std::string(64, '0')) + "  node-v22.22.3-linux-x64.tar.gz\n");
    }

    std::optional<FakeReleases> releases;
    std::optional<RunningApp> running;
};

}  // namespace

TEST_F(SetupCommands, ToolInstallAndToolStatusWorkEndToEnd) {
    auto before = send("tool_status");
    ASSERT_TRUE(before.ok) << before.value.dump();
    ASSERT_EQ(before.value.size(), 4u);
    EXPECT_EQ(before.value[0].dump(), R"({"name":"node","installed":false,"version":null,"path":null})");

    publish_node("v22.22.3");
    auto installed = send("tool_install", {{"name", "node"}});
    ASSERT_TRUE(installed.ok);
    EXPECT_EQ(installed.value["ok"], true) << installed.value.dump();
    EXPECT_EQ(installed.value["log"], util::Json::array());
    EXPECT_EQ(send("tool_status").value[0]["version"], "v22.22.3");

    publish_node("v22.22.9", false);
    auto refused = send("tool_install", {{"name", "node"}});
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(refused.value["ok"], false);
    EXPECT_TRUE(refused.value["message"].get<std::string>().starts_with("checksum verification failed"))
        << refused.value;
    EXPECT_EQ(send("tool_status").value[0]["version"], "v22.22.3");

    auto unknown = send("tool_install", {{"name", "Node"}});
    ASSERT_TRUE(unknown.ok);
    EXPECT_EQ(unknown.value.dump(), R"({"ok":false,"message":"unknown tool: Node","log":[]})");
}

TEST_F(SetupCommands, BuildersPreflightRunsAndRejectsUnknownProviders) {
    auto rejected = send("builders_preflight", {{"provider", "ollama"}});
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.value, "unknown engine: ollama");

    publish_node("v22.22.3");
    install_agent("claude", {{"--version", {{"stdout", "2.0.1 (Claude Code)\n"}}}});
    write_text(data() / "updates/claude-last-check.txt",
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count()));
    auto result = send("builders_preflight", {{"provider", "claude"}});
    ASSERT_TRUE(result.ok) << result.value.dump();
    EXPECT_EQ(result.value["ok"], true);
    EXPECT_EQ(result.value["message"], "Updated node");
    EXPECT_EQ(result.value["tools"].size(), 2u);
    EXPECT_EQ(result.value["tools"][1]["message"], "Claude builder ready");
}

TEST_F(SetupCommands, SignInCommandsDriveTheAgent) {
    install_opener();
    install_agent("claude", {{"auth login --claudeai",
                              {{"readCode", true},
                               {"stdout", "Visit \x1b[36mhttps://claude.ai/oauth/authorize?x=1\x1b[0m.\n"},
                               {"codes", {{"c0de", {{"stdout", "ok\n"}}}}}}},
                             {"auth status --json", {{"stdout", R"({"loggedIn":true})"}}},
                             {"auth logout", {{"stderr", "Not logged in\n"}, {"exit", 1}}}});
    auto start = send("engine_login", {{"engine", "claude"}});
    ASSERT_TRUE(start.ok) << start.value.dump();
    EXPECT_EQ(start.value["authUrl"], "https://claude.ai/oauth/authorize?x=1");
    auto id = start.value["loginId"].get<std::string>();
    EXPECT_EQ(send("engine_login_poll", {{"loginId", id}}).value["message"], "Waiting for browser sign-in");
    auto done = send("engine_login_submit_code", {{"loginId", id}, {"code", "c0de"}});
    ASSERT_TRUE(done.ok) << done.value.dump();
    EXPECT_EQ(done.value.dump(), R"({"complete":true,"ok":true,"message":"Sign-in complete"})");
    EXPECT_EQ(send("engine_login_poll", {{"loginId", id}}).value["message"], "Sign-in finished");

    auto status = send("engine_auth_status", {{"engine", "claude"}});
    EXPECT_EQ(
        status.value.dump(),
        R"({"engine":"claude","mode":"subscription","subscriptionSignedIn":true,"apiKeyPresent":false,"message":"Ready"})");
    ASSERT_TRUE(send("set_engine_auth_mode", {{"engine", "claude"}, {"mode", " api_key "}}).ok);
    EXPECT_EQ(send("engine_auth_status", {{"engine", "claude"}}).value["message"], "Anthropic API key needed");
    auto bad_mode = send("set_engine_auth_mode", {{"engine", "claude"}, {"mode", "key"}});
    EXPECT_FALSE(bad_mode.ok);
    EXPECT_EQ(bad_mode.value, "unknown auth mode: key");

    auto logout = send("engine_logout", {{"engine", "claude"}});
    ASSERT_TRUE(logout.ok) << logout.value.dump();
    EXPECT_EQ(logout.value.dump(), R"({"ok":true,"message":"Subscription unlinked"})");
    auto unknown = send("engine_logout", {{"engine", "gemini"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "unknown engine: gemini");
}

TEST_F(SetupCommands, ProviderKeysGoToTheSecretServiceAndNowhereElse) {
    std::string const key = "sk-ant-zandrel-test-key-8c1f";
    ASSERT_TRUE(send("set_provider_key", {{"provider", "anthropic"}, {"key", "  " + key + "  "}}).ok);
    auto present = send("provider_key_present", {{"provider", "anthropic"}});
    ASSERT_TRUE(present.ok);
    EXPECT_EQ(present.value, true);
    EXPECT_EQ(setup::read_key("anthropic"), key);
    EXPECT_EQ(send("engine_auth_status", {{"engine", "claude"}}).value["apiKeyPresent"], true);

    // The key is in no file under the temp home, application data folder included.
    for (auto const& entry : fs::recursive_directory_iterator(root())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_text(entry.path()).find(key), std::string::npos) << entry.path();
    }

    ASSERT_TRUE(send("clear_provider_key", {{"provider", "anthropic"}}).ok);
    EXPECT_EQ(send("provider_key_present", {{"provider", "anthropic"}}).value, false);
    ASSERT_TRUE(send("set_provider_key", {{"provider", "anthropic"}, {"key", "   "}}).ok);
}

TEST_F(SetupCommands, FullDiskAccessCommands) {
    auto status = send("full_disk_access_status");
    ASSERT_TRUE(status.ok) << status.value.dump();
    EXPECT_EQ(status.value["enforced"], false);
    EXPECT_EQ(status.value["granted"], true);
    auto opened = install_opener();
    ASSERT_TRUE(send("open_full_disk_access_settings").ok);
    EXPECT_EQ(lines_of(opened).size(), 1u);
}
