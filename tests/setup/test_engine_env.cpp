#include "setup_fixture.hpp"

#include "setup/engine_env.hpp"
#include "setup/keys.hpp"
#include "setup/layout.hpp"

using namespace setup_test;

namespace {

std::map<std::string, std::vector<std::string>> values_by_name(setup::EnvPairs const& pairs) {
    std::map<std::string, std::vector<std::string>> values;
    for (auto const& [name, value] : pairs) values[name].push_back(value);
    return values;
}

std::vector<std::string> names(setup::EnvPairs const& pairs) {
    std::vector<std::string> out;
    for (auto const& pair : pairs) out.push_back(pair.first);
    return out;
}

}  // namespace

using EngineEnvTest = SetupTest;

TEST_F(EngineEnvTest, GivesTheFixedPairsInOrderAndCreatesTheFolders) {
    auto pairs = setup::engine_env();
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"HOME", "USERPROFILE", "CLAUDE_CONFIG_DIR", "CODEX_HOME",
                                                      "IS_DEMO", "PATH", "NPM_CONFIG_PREFIX", "NPM_CONFIG_CACHE"}));
    auto values = values_by_name(pairs);
    EXPECT_EQ(values["HOME"][0], (root() / "home").string());
    EXPECT_EQ(values["USERPROFILE"][0], (root() / "home").string());
    EXPECT_EQ(values["CLAUDE_CONFIG_DIR"][0], (data() / "engines/claude").string());
    EXPECT_EQ(values["IS_DEMO"][0], "1");
    EXPECT_EQ(values["PATH"][0], "/usr/bin:/bin:/usr/sbin:/sbin");
    for (auto folder : {"engines/claude", "engines/codex", "toolchain/npm-global", "toolchain/npm-cache"})
        EXPECT_TRUE(fs::is_directory(data() / folder)) << folder;
    EXPECT_FALSE(fs::exists(data() / "home"));
}

TEST_F(EngineEnvTest, UsesTheFallbackHomeWhenHomeIsUnsetOrEmpty) {
    env.unset("HOME");
    auto unset = values_by_name(setup::engine_env());
    EXPECT_EQ(unset["HOME"][0], (data() / "home").string());
    EXPECT_EQ(unset["USERPROFILE"][0], (data() / "home").string());
    env.set("HOME", "");
    EXPECT_EQ(values_by_name(setup::engine_env())["HOME"][0], (data() / "home").string());
}

TEST_F(EngineEnvTest, SearchPathHoldsTheFoldersOfPresentToolsBeforeTheSystemFolders) {
    write_executable(setup::node_install_dir() / "bin/node", "#!/bin/sh\n");
    write_executable(data() / "toolchain/ollama/ollama", "#!/bin/sh\n");
    write_executable(data() / "engines/codex/bin/codex", "#!/bin/sh\n");
    env.set("PATH", "/somewhere/user/bin:/usr/bin");
    EXPECT_EQ(values_by_name(setup::engine_env())["PATH"][0],
              (setup::node_install_dir() / "bin").string() + ":" + (data() / "engines/codex/bin").string() + ":" +
                  (data() / "toolchain/ollama").string() + ":/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST(SearchPath, AddsAFolderOnceAndEndsWithTheSystemFolders) {
    struct Case {
        std::vector<std::string> folders;
        std::string path;
    };
    for (auto const& [folders, path] : std::vector<Case>{
             {{}, "/usr/bin:/bin:/usr/sbin:/sbin"},
             {{"/a/bin", "/a/bin"}, "/a/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
             {{"/a/bin", "/b", "/a/bin/", "/b"}, "/a/bin:/b:/a/bin/:/usr/bin:/bin:/usr/sbin:/sbin"},
         }) {
        EXPECT_EQ(setup::search_path(folders), path);
    }
}

TEST_F(EngineEnvTest, GoogleKeyRowsAreAllPresentOrAllAbsent) {
    auto key_names = std::vector<std::string>{"ZANDREL_GOOGLE_PLACES_KEY", "ZANDREL_PAGESPEED_KEY",
                                              "ORV_GOOGLE_PLACES_KEY", "ORV_PAGESPEED_KEY"};
    auto count_keys = [&](setup::EnvPairs const& pairs) {
        int count = 0;
        for (auto const& [name, value] : pairs)
            if (std::ranges::find(key_names, name) != key_names.end()) ++count;
        return count;
    };
    EXPECT_EQ(count_keys(setup::engine_env()), 0);

    ASSERT_TRUE(setup::set_provider_key("google_places", "  places-key-1 "));
    auto pairs = setup::engine_env();
    ASSERT_EQ(count_keys(pairs), 4);
    auto all = names(pairs);
    auto at = std::ranges::find(all, "IS_DEMO") - all.begin();
    for (std::size_t i = 0; i < key_names.size(); ++i) {
        EXPECT_EQ(pairs[at + 1 + i].first, key_names[i]);
        EXPECT_EQ(pairs[at + 1 + i].second, "places-key-1");
    }
    EXPECT_EQ(pairs[at + 5].first, "PATH");

    // An item holding an empty value adds none of them.
    ASSERT_TRUE(setup::key_entry("google_places")->set(""));
    EXPECT_EQ(count_keys(setup::engine_env()), 0);
}

TEST_F(EngineEnvTest, RunEngineToolDropsApiKeysAndSetsTheToolEnvironment) {
    env.set("ANTHROPIC_API_KEY", "sk-ant-from-app");
    env.set("OPENAI_API_KEY", "sk-openai-from-app");
    env.set("CODEX_API_KEY", "codex-from-app");
    env.set("PATH", "/user/only/bin:/usr/bin:/bin");
    auto claude = install_agent("claude", {{"auth status --json", {{"stdout", "{}"}, {"exit", 4}}}});
    auto run =
        setup::run_engine_tool(claude, {"auth", "status", "--json"}, setup::api_key_names, std::chrono::seconds(30));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code(), 4);
    EXPECT_EQ(run->standard_output, "{}");
    auto calls = agent_calls("claude");
    ASSERT_EQ(calls.size(), 1u);
    auto const& seen = calls[0]["env"];
    EXPECT_FALSE(seen.contains("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(seen.contains("OPENAI_API_KEY"));
    EXPECT_FALSE(seen.contains("CODEX_API_KEY"));
    EXPECT_EQ(seen["NO_COLOR"], "1");
    EXPECT_EQ(seen["TERM"], "dumb");
    EXPECT_EQ(seen["PATH"], (data() / "toolchain/claude/bin").string() + ":/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(seen["CODEX_HOME"], (data() / "engines/codex").string());
}

TEST_F(EngineEnvTest, RunEngineToolEndsAToolThatDoesNotAnswer) {
    auto codex = install_agent("codex", {{"login status", {{"hang", true}}}});
    auto run = setup::run_engine_tool(codex, {"login", "status"}, setup::api_key_names, std::chrono::milliseconds(500));
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().find("did not answer"), std::string::npos) << run.error();
}

TEST_F(EngineEnvTest, RunEngineToolReportsAStartFailure) {
    auto run = setup::run_engine_tool(root() / "missing-tool", {}, setup::api_key_names, std::chrono::seconds(5));
    ASSERT_FALSE(run);
    EXPECT_FALSE(run.error().empty());
}
