#include "setup_fixture.hpp"

#include "setup/layout.hpp"
#include "setup/tool_status.hpp"
#include "setup/version.hpp"

using namespace setup_test;

using LayoutTest = SetupTest;

TEST_F(LayoutTest, AppDataRootFollowsXdgDataHomeThenHome) {
    EXPECT_EQ(setup::app_data_root(), root() / "share/app.zandrel.desktop");
    env.set("XDG_DATA_HOME", "relative/share");
    EXPECT_EQ(setup::app_data_root(), root() / "home/.local/share/app.zandrel.desktop");
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    EXPECT_EQ(setup::app_data_root(), fs::path("./.local/share/app.zandrel.desktop"));
    env.set("HOME", "");
    EXPECT_EQ(setup::app_data_root(), fs::path(".local/share/app.zandrel.desktop"));
}

TEST_F(LayoutTest, NodeVersionIsTrimmedOfBlanksAndLeadingV) {
    struct Case {
        std::optional<std::string> value;
        std::string version;
    };
    for (auto const& [value, version] : std::vector<Case>{{std::nullopt, "22.22.3"},
                                                          {" v20.1.0 ", "20.1.0"},
                                                          {"vv21.0.0", "21.0.0"},
                                                          {"v", "22.22.3"},
                                                          {"   ", "22.22.3"},
                                                          {"V20.1.0", "V20.1.0"}}) {
        env.set_or_unset("ZDR_NODE_VERSION", value);
        EXPECT_EQ(setup::node_version(), version) << value.value_or("(unset)");
    }
    env.set("ZDR_NODE_VERSION", " v20.1.0 ");
    EXPECT_EQ(setup::node_install_dir(), data() / "toolchain/node/node-v20.1.0-linux-x64");
}

TEST_F(LayoutTest, ToolFoldersFollowTheLayout) {
    EXPECT_EQ(setup::tool_bin_dir("codex"), data() / "engines/codex/bin");
    EXPECT_EQ(setup::tool_bin_dir("claude"), data() / "toolchain/claude/bin");
    EXPECT_EQ(setup::tool_bin_dir("node"), data() / "toolchain/node/bin");
    EXPECT_EQ(setup::ollama_install_dir(), data() / "toolchain/ollama");
    EXPECT_EQ(setup::engine_home("claude"), data() / "engines/claude");
    EXPECT_EQ(setup::exe_name("ollama"), "ollama");
}

TEST_F(LayoutTest, ResolveBinFindsOnlyRegularFilesAtTheToolsPlaces) {
    for (auto tool : setup::tool_ids) EXPECT_EQ(setup::resolve_bin(tool), std::nullopt) << tool;
    EXPECT_EQ(setup::resolve_bin("Node"), std::nullopt);

    auto ollama = data() / "toolchain/ollama";
    write_text(ollama / "Ollama", "x");
    EXPECT_EQ(setup::resolve_bin("ollama"), (ollama / "Ollama").string());
    write_text(ollama / "ollama", "x");
    write_text(ollama / "bin/ollama", "x");
    EXPECT_EQ(setup::resolve_bin("ollama"), (ollama / "bin/ollama").string());

    // A folder where the executable belongs counts as missing.
    fs::create_directories(data() / "toolchain/claude/bin/claude");
    EXPECT_EQ(setup::resolve_bin("claude"), std::nullopt);

    auto node = setup::node_install_dir() / "bin/node";
    write_text(node, "x");
    EXPECT_EQ(setup::resolve_bin("node"), node.string());
    env.set("ZDR_NODE_VERSION", "20.0.0");
    EXPECT_EQ(setup::resolve_bin("node"), std::nullopt);
}

TEST(VersionLine, ChoosesTheLineThatNamesTheVersion) {
    struct Case {
        std::string output;
        std::optional<std::string> line;
    };
    for (auto const& [output, line] : std::vector<Case>{
             {"", std::nullopt},
             {" \n\r\n  \n", std::nullopt},
             {"2.1.3 (Claude Code)\n", "2.1.3 (Claude Code)"},
             {"banner\r\ncodex-cli Version 0.5.1\r\n", "0.5.1"},
             {"ollama version is 0.12.0\n", "0.12.0"},
             {"Warning: could not connect to a running Ollama instance\nWarning: client version is 0.12.0\n", "0.12.0"},
             {"\n  v22.22.3  \n", "v22.22.3"},
             {"Warning: client version 0.12.1 differs from server\nollama version is 0.12.0\n", "0.12.1"},
             {"WARNING: could not connect to a running version of ollama\n",
              "WARNING: could not connect to a running version of ollama"},
             {"first\nsecond\n", "first"},
         }) {
        EXPECT_EQ(setup::version_line(output), line) << output;
    }
}

TEST(VersionToken, TakesTheFirstDottedWordThatStartsWithADigit) {
    struct Case {
        std::string text;
        std::optional<std::string> token;
    };
    for (auto const& [text, token] : std::vector<Case>{
             {"node v1.2.3,", "1.2.3"},
             {"V1.2", std::nullopt},
             {"release 2025 build", std::nullopt},
             {"2025 then 3.4", "3.4"},
             {"(1.2.3)", "1.2.3"},
             {"codex-cli 0.5.1-alpha_2", "0.5.1-alpha_2"},
             {"name\u00a01.0", "1.0"},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(setup::extract_version_token(text), token) << text;
    }
}

TEST(LastNonemptyLine, WalksBackOverBlankLines) {
    EXPECT_EQ(setup::last_nonempty_line("a\n  b  \r\n \n\n"), "b");
    EXPECT_EQ(setup::last_nonempty_line(" \n\t\n"), std::nullopt);
    EXPECT_EQ(setup::last_nonempty_line("only"), "only");
}

using ToolStatusTest = SetupTest;

TEST_F(ToolStatusTest, ReadsVersionsFromEitherStreamAndMarksMissingTools) {
    install_agent("claude", {{"--version", {{"stderr", "2.0.14 (Claude Code)\n"}}}});
    install_agent("codex", {{"--version", {{"stdout", "banner\ncodex-cli version 0.46.0\n"}, {"exit", 3}}}});
    // An executable that cannot be started still counts as installed.
    write_text(data() / "toolchain/ollama/bin/ollama", "not a program");

    auto rows = setup::tool_status();
    auto json = setup::to_json(rows);
    EXPECT_EQ(
        json.dump(),
        util::Json::array({util::Json{{"name", "node"}, {"installed", false}, {"version", nullptr}, {"path", nullptr}},
                           util::Json{{"name", "claude"},
                                      {"installed", true},
                                      {"version", "2.0.14 (Claude Code)"},
                                      {"path", (data() / "toolchain/claude/bin/claude").string()}},
                           util::Json{{"name", "codex"},
                                      {"installed", true},
                                      {"version", "0.46.0"},
                                      {"path", (data() / "engines/codex/bin/codex").string()}},
                           util::Json{{"name", "ollama"},
                                      {"installed", true},
                                      {"version", nullptr},
                                      {"path", (data() / "toolchain/ollama/bin/ollama").string()}}})
            .dump());
    EXPECT_EQ(setup::tool_version_token("claude"), "2.0.14");
    EXPECT_EQ(setup::tool_version_token("node"), std::nullopt);
}

TEST_F(ToolStatusTest, AHungToolGivesNoVersionInsteadOfHoldingTheCaller) {
    env.set("ZANDREL_TOOL_VERSION_TIMEOUT_SECONDS", "0.5");
    auto claude = install_agent("claude", {{"--version", {{"hang", true}}}});
    auto read = setup::read_tool_version(claude);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("did not answer"), std::string::npos) << read.error();
    EXPECT_EQ(setup::tool_status()[1].version, std::nullopt);
    EXPECT_TRUE(setup::tool_status()[1].installed);
}
