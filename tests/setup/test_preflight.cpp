#include "setup_fixture.hpp"

#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/preflight.hpp"
#include "setup/update_check.hpp"
#include "util/crypto.hpp"

#include <chrono>
#include <thread>

using namespace setup_test;

TEST(UpdateStamp, DueRules) {
    std::uint64_t const now = 1'700'000'000;
    struct Case {
        std::string stamp;
        bool due;
    };
    for (auto const& [stamp, due] : std::vector<Case>{
             {std::to_string(now - 86'400), true},
             {std::to_string(now - 86'399), false},
             {std::to_string(now + 10), false},
             {std::to_string(now - 86'399) + "\n", false},
             {" +" + std::to_string(now), false},
             {"-5", true},
             {"abc", true},
             {"", true},
             {"12 34", true},
             {"99999999999999999999999", true},
         }) {
        EXPECT_EQ(setup::stamp_is_due(stamp, now), due) << "'" << stamp << "'";
    }
}

TEST(UniqueToolNames, KeepsFirstOccurrencesInOrder) {
    EXPECT_EQ(setup::unique_tool_names({"node", "codex", "node", "claude", "codex"}),
              (std::vector<std::string>{"node", "codex", "claude"}));
}

TEST(PreflightTools, SelectsByProvider) {
    EXPECT_EQ(setup::preflight_tools(std::nullopt).value(), (std::vector<std::string>{"node", "claude", "codex"}));
    EXPECT_EQ(setup::preflight_tools("codex").value(), (std::vector<std::string>{"node", "codex"}));
    for (auto bad : {"ollama", "Claude", ""})
        EXPECT_EQ(error_text(setup::preflight_tools(std::string(bad))), "unknown engine: " + std::string(bad));
}

namespace {

class Preflight : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        releases.emplace(root() / "www");
        env.set("ZANDREL_NODE_DIST_URL", releases->url());
        env.set("ZANDREL_CLAUDE_RELEASES_URL", releases->url() + "/claude-code-releases");
        env.set("ZANDREL_CODEX_INSTALL_URL", releases->url());
    }
    void install_node() { write_executable(setup::node_install_dir() / "bin/node", "#!/bin/sh\necho v22.22.3\n"); }
    void stamp_now(std::string const& tool) { setup::record_update_check(tool); }
    std::string stamp(std::string const& tool) { return read_text(setup::update_stamp_path(tool)); }
    void publish_claude(std::string const& version) {
        auto binary = "#!/bin/sh\necho '" + version + " (Claude Code)'\n";
        releases->put("/claude-code-releases/latest", version + "\n");
        releases->put("/claude-code-releases/" + version + "/linux-x64/claude", binary);
        releases->put("/claude-code-releases/" + version + "/manifest.json",
                      util::Json{{"platforms", {{"linux-x64", {{"checksum", util::sha256_hex(binary)}}}}}}.dump());
    }
    std::optional<FakeReleases> releases;
};

}  // namespace

TEST_F(Preflight, EverythingPresentAndNoCheckDueIsReady) {
    install_node();
    install_agent("claude", {{"--version", {{"stdout", "2.0.1 (Claude Code)\n"}}}});
    install_agent("codex", {{"--version", {{"stdout", "codex-cli 0.46.0\n"}}}});
    stamp_now("claude");
    stamp_now("codex");
    auto result = setup::preflight_sync({"node", "claude", "codex"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(setup::to_json(*result).dump(), util::Json({{"ok", true},
                                                          {"message", "Website builders ready"},
                                                          {"tools",
                                                           {{{"name", "node"},
                                                             {"ok", true},
                                                             {"changed", false},
                                                             {"message", "Build runtime ready"},
                                                             {"versionBefore", "22.22.3"},
                                                             {"versionAfter", "22.22.3"}},
                                                            {{"name", "claude"},
                                                             {"ok", true},
                                                             {"changed", false},
                                                             {"message", "Claude builder ready"},
                                                             {"versionBefore", "2.0.1"},
                                                             {"versionAfter", "2.0.1"}},
                                                            {{"name", "codex"},
                                                             {"ok", true},
                                                             {"changed", false},
                                                             {"message", "Codex builder ready"},
                                                             {"versionBefore", "0.46.0"},
                                                             {"versionAfter", "0.46.0"}}}}})
                                                  .dump());
    EXPECT_TRUE(releases->requests().empty());
    EXPECT_FALSE(fs::exists(setup::update_stamp_path("node")));
}

TEST_F(Preflight, DueClaudeUpdatesOnlyWhenTheTargetDiffers) {
    install_node();
    install_agent("claude", {{"--version", {{"stdout", "2.0.1 (Claude Code)\n"}}}});
    publish_claude("2.0.1");
    write_text(setup::update_stamp_path("claude"), "5");
    auto same = setup::preflight_sync({"claude"});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->tools[0].message, "Claude builder ready");
    EXPECT_NE(stamp(("claude")), "5");
    EXPECT_EQ(releases->requests(), (std::vector<std::string>{"/claude-code-releases/latest"}));

    publish_claude("2.0.3");
    write_text(setup::update_stamp_path("claude"), "5");
    auto updated = setup::preflight_sync({"claude"});
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->tools[0].changed);
    EXPECT_EQ(updated->tools[0].version_before, "2.0.1");
    EXPECT_EQ(updated->tools[0].version_after, "2.0.3");
    EXPECT_EQ(updated->message, "Updated claude");

    releases->remove("/claude-code-releases/latest");
    write_text(setup::update_stamp_path("claude"), "5");
    auto unreachable = setup::preflight_sync({"claude"});
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(unreachable->ok);
    EXPECT_EQ(unreachable->tools[0].message,
              "Could not check Claude update; using installed builder: could not resolve Claude Code release version");

    publish_claude("2.0.4");
    releases->put("/claude-code-releases/2.0.4/manifest.json", "{}");
    write_text(setup::update_stamp_path("claude"), "5");
    auto failed = setup::preflight_sync({"claude"});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->ok);
    EXPECT_EQ(failed->tools[0].message,
              "Could not update Claude; using installed builder: Claude Code does not provide a linux-x64 build");
    EXPECT_EQ(failed->tools[0].version_after, "2.0.3");
}

TEST_F(Preflight, DueCodexRunsItsOwnUpdateWithoutApiKeys) {
    env.set("OPENAI_API_KEY", "sk-oa-secret");
    install_node();
    install_agent("codex", {{"--version", {{"stdout", "codex-cli 0.46.0\n"}}},
                            {"update", {{"setVersion", "codex-cli 0.47.0\n"}}}});
    auto updated = setup::preflight_sync({"node", "codex"});
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->tools[1].message, "Codex builder updated");
    EXPECT_EQ(updated->tools[1].version_after, "0.47.0");
    EXPECT_EQ(updated->message, "Updated codex");
    auto calls = agent_calls("codex");
    auto update = std::ranges::find_if(calls, [](auto const& call) { return call["args"] == util::Json{"update"}; });
    ASSERT_NE(update, calls.end());
    EXPECT_FALSE((*update)["env"].contains("OPENAI_API_KEY"));
    EXPECT_EQ((*update)["env"]["NO_COLOR"], "1");

    install_agent("codex", {{"--version", {{"stdout", "codex-cli 0.47.0\n"}}}, {"update", {{"exit", 1}}}});
    write_text(setup::update_stamp_path("codex"), "-5");
    auto failed = setup::preflight_sync({"codex"});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->ok);
    EXPECT_EQ(failed->tools[0].message, "Could not update Codex; using installed builder: exit status 1");

    env.set("ZANDREL_TOOL_UPDATE_TIMEOUT_SECONDS", "0.5");
    install_agent("codex", {{"--version", {{"stdout", "codex-cli 0.47.0\n"}}}, {"update", {{"hang", true}}}});
    write_text(setup::update_stamp_path("codex"), "0");
    auto hung = setup::preflight_sync({"codex"});
    ASSERT_TRUE(hung);
    EXPECT_TRUE(hung->tools[0].message.starts_with("Could not update Codex; using installed builder: "));
    EXPECT_NE(hung->tools[0].message.find("did not answer"), std::string::npos) << hung->tools[0].message;
}

TEST_F(Preflight, AFailedNodeInstallDecidesTheOverallMessage) {
    install_agent("codex", {{"--version", {{"stdout", "codex-cli 0.46.0\n"}}},
                            {"update", {{"setVersion", "codex-cli 0.47.0\n"}}}});
    auto result = setup::preflight_sync({"node", "codex"});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, "download failed with HTTP 404 Not Found");
    EXPECT_FALSE(result->tools[0].ok);
    EXPECT_EQ(result->tools[0].version_after, std::nullopt);
    EXPECT_TRUE(result->tools[1].changed);
}

TEST_F(Preflight, MissingBuildersAreInstalledAndStampedOnlyOnSuccess) {
    install_node();
    publish_claude("2.0.1");
    releases->put("/codex/install.sh", "#!/bin/sh\nexit 1\n");
    auto result = setup::preflight_sync({"node", "claude", "codex"});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, "Codex install failed");
    EXPECT_TRUE(result->tools[1].changed);
    EXPECT_EQ(result->tools[1].version_after, "2.0.1");
    EXPECT_TRUE(fs::exists(setup::update_stamp_path("claude")));
    EXPECT_FALSE(fs::exists(setup::update_stamp_path("codex")));
}

TEST_F(Preflight, CommandRunsOnTheBlockingPoolOneAtATime) {
    install_node();
    publish_claude("2.0.1");
    std::optional<Result<setup::BuildersPreflight>> first, second;
    std::thread a([&] { first = setup::builders_preflight("claude"); });
    std::thread b([&] { second = setup::builders_preflight("claude"); });
    a.join();
    b.join();
    ASSERT_TRUE(*first);
    ASSERT_TRUE(*second);
    // One of them installed Claude, the other found it ready.
    int changed = (*first)->tools[1].changed + (*second)->tools[1].changed;
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(error_text(setup::builders_preflight("ollama")), "unknown engine: ollama");
}
