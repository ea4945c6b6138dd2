/*
 * Checks how a provider name, a session and settings become a child command, and the helpers
 * around that: prompts, engine environment, session ids and transcript lookup. The fixture's
 * command() helper fixes tier, prospect and output root, so the argument tests vary provider,
 * session, settings and reasoning. Filesystem tests work below the temporary root() and data()
 * folders and go through the real lookup code. Prompts are compared word for word, so a wording
 * change in the builder must be repeated here.
 */
#include "fake_engine.hpp"

#include "build_studio/builder_command.hpp"
#include "setup/keys.hpp"

#include <algorithm>
#include <regex>
#include <set>

namespace build_test {
namespace {

using setup_test::write_executable;
using setup_test::write_text;
using Strings = std::vector<std::string>;

// One id serves both new and resumed runs, so a difference in the arguments comes from the kind of
// session. It is a char array, so tests wrap it in std::string before joining it to a file name.
constexpr char session_id[] = "0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f";

// Without an id the session is still a new one; for claude this leaves out the --session-id pair.
build::BuilderSession fresh(std::optional<std::string> id = std::nullopt) {
    return {build::BuilderSession::Fresh{std::move(id)}};
}
build::BuilderSession resume(std::string id) {
    return {build::BuilderSession::Resume{std::move(id)}};
}

// Takes head by value, so the shared option lists stay untouched when a case extends them. Calls
// nest: the inner one completes the options, the outer one puts prompt and session arguments in
// front.
Strings with(Strings head, Strings const& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class BuilderCommandTest : public setup_test::SetupTest {
protected:
    // Tests that compare prompts must pass "premium", "p-42" and "/sites/out" to the prompt
    // functions as well, because those values are fixed here. Reasoning defaults to "high".
    build::ChildCommand command(std::string const& provider, build::BuilderSession const& session,
                                build::Settings const& settings = {}, std::string const& reasoning = "high") {
        return build::build_command(settings, provider, reasoning, "premium", "p-42", "/sites/out", session);
    }
};

TEST_F(BuilderCommandTest, GivesEachBuilderItsArgumentsForANewAndAResumedRun) {
    // Ends at --effort on purpose: each case appends its own value, so adding {"max", "--verbose"}
    // gives "--effort max --verbose".
    auto const claude_options = Strings{"--permission-mode", "bypassPermissions", "--model", "opus", "--effort"};
    // Reasoning sits inside the -c value here and is not a separate argument, so each codex case
    // has to run with "high" to match.
    auto const codex_options =
        Strings{"-c", "model_reasoning_effort=high", "--dangerously-bypass-approvals-and-sandbox"};
    auto const claude_new = build::claude_prompt("premium", "p-42", "/sites/out");
    auto const codex_new = build::codex_prompt("premium", "p-42", "/sites/out");
    auto const resumed = build::resume_prompt("premium", "p-42", "/sites/out");
    build::Settings codex_model;
    codex_model.codex_model = "gpt-5-codex";
    struct Case {
        std::string name, provider, reasoning;
        build::BuilderSession session;
        build::Settings settings;
        Strings args;
    };
    // Order matters, since the vectors are compared element by element. Claude takes the prompt
    // after -p and then its session flag, --session-id for a new run or --resume for a resumed
    // one. Codex takes the id by position, "exec resume <id> <prompt>", and a new codex run drops
    // the id it was given. Its --model pair appears when a model is configured.
    std::vector<Case> const cases{
        {"new claude job",
         "claude",
         "max",
         fresh(session_id),
         {},
         with({"-p", claude_new, "--session-id", session_id}, with(claude_options, {"max", "--verbose"}))},
        {"claude without an id",
         "claude",
         "low",
         fresh(),
         {},
         with({"-p", claude_new}, with(claude_options, {"low", "--verbose"}))},
        {"resumed claude job",
         "claude",
         "high",
         resume(session_id),
         {},
         with({"-p", resumed, "--resume", session_id}, with(claude_options, {"high", "--verbose"}))},
        {"new codex job, its id never passed",
         "codex",
         "high",
         fresh(session_id),
         {},
         with({"exec", codex_new}, codex_options)},
        {"resumed codex job",
         "codex",
         "high",
         resume(session_id),
         {},
         with({"exec", "resume", session_id, resumed}, codex_options)},
        {"codex with a model", "codex", "high", fresh(), codex_model,
         with({"exec", codex_new}, with(codex_options, {"--model", "gpt-5-codex"}))},
    };
    for (auto const& c : cases)
        EXPECT_EQ(command(c.provider, c.session, c.settings, c.reasoning).args, c.args) << c.name;
}

TEST_F(BuilderCommandTest, UsesTheConfiguredModelAndPermissionMode) {
    build::Settings settings;
    settings.claude_model = "sonnet";
    settings.permission_mode = "acceptEdits";
    auto args = command("claude", fresh(), settings).args;
    // Skips "-p" and the prompt. This works because fresh() carries no id; with one, the
    // --session-id pair would also stand before the options.
    EXPECT_EQ(Strings(args.begin() + 2, args.end()),
              (Strings{"--permission-mode", "acceptEdits", "--model", "sonnet", "--effort", "high", "--verbose"}));
}

TEST_F(BuilderCommandTest, RunsTheAppOwnedBuilderOnlyForTheBareDefaultName) {
    auto claude = data() / "toolchain/claude/bin/claude";
    auto codex = data() / "engines/codex/bin/codex";
    build::Settings custom;
    custom.claude_bin = "/opt/tools/my-claude";
    custom.codex_bin = "my-codex";
    build::Settings defaults;

    // Neither executable exists in the data folder yet, so the default names resolve to
    // placeholder program names, not to a claude or codex found on PATH. Configured values pass
    // through, whether a full path or a bare name.
    EXPECT_EQ(command("claude", fresh(), defaults).program, "__zandrel_claude_not_prepared__");
    EXPECT_EQ(command("codex", fresh(), defaults).program, "__zandrel_codex_not_prepared__");
    EXPECT_EQ(command("claude", fresh(), custom).program, "/opt/tools/my-claude");
    EXPECT_EQ(command("codex", fresh(), custom).program, "my-codex");

    // The same settings objects are used again after the files appear, which shows that the
    // program is looked up on each call and not remembered from the first.
    write_executable(claude, "#!/bin/sh\n");
    write_executable(codex, "#!/bin/sh\n");
    EXPECT_EQ(command("claude", fresh(), defaults).program, claude);
    EXPECT_EQ(command("codex", fresh(), defaults).program, codex);
    // A configured executable is used as it is even when the app-owned one is there.
    EXPECT_EQ(command("claude", fresh(), custom).program, "/opt/tools/my-claude");
    // Only exactly "codex" is Codex; any other provider runs claude.
    EXPECT_EQ(command("Codex", fresh(), defaults).program, claude);
    // Provider choice decides the argument layout too: "-p" is the claude form, where codex would
    // start with "exec".
    EXPECT_EQ(command("Codex", fresh(), defaults).args.front(), "-p");
}

TEST_F(BuilderCommandTest, StartsFromTheApplicationsOwnEnvironmentUnchanged) {
    env.set("ZANDREL_TEST_MARKER", "kept as it is");
    env.set("ANTHROPIC_API_KEY", "sk-from-the-app");
    auto built = command("claude", fresh());
    // The snapshot is taken after the variables are set, so equality also covers the API key:
    // building a command neither removes nor rewrites it. Engine variables are added separately by
    // apply_engine_env.
    EXPECT_EQ(built.environment, util::environment_snapshot());
    // Guards the comparison above, which would also hold if both maps were empty.
    EXPECT_EQ(built.environment.at("ZANDREL_TEST_MARKER"), "kept as it is");
}

TEST(BuilderPrompts, ClaudePromptNamesTheSkillTheProspectTheRootAndTheTier) {
    EXPECT_EQ(build::claude_prompt("premium", "p-42", "/sites/out"),
              "/zandrel-prospects-build-demo-site p-42\n\nRequired website output root: /sites/out\n"
              "Requested design tier: premium\nZANDREL_DEMO_OUTPUT_ROOT is set to the same absolute path. Build the "
              "finished static website in one per-site folder under that root, not under this repository. Follow the "
              "skill's design tier routing and read exactly one tier skill for the requested value; do not load all "
              "tier skills.");
}

TEST(BuilderPrompts, CodexPromptStatesTheWholeContract) {
    // Tier and prospect differ from the fixture's values, so a value fixed inside the prompt
    // function would show up.
    EXPECT_EQ(
        build::codex_prompt("luxury", "p-7", "/sites/out"),
        "Build a Zandrel demo site for the prospect whose id is p-7. First read the file "
        ".claude/skills/zandrel-prospects-build-demo-site/SKILL.md and follow it exactly. Codex cannot invoke Claude "
        "slash skills, so when that file says to run `/zandrel-prospects-site-analysis`, read "
        ".claude/skills/zandrel-prospects-site-analysis/SKILL.md and perform that procedure manually before building. "
        "Do not skip site analysis for a prospect with detectedWebsite. Requested design tier: luxury. Follow the "
        "skill's design tier routing and read exactly one tier skill for this value; do not load all tier skills. The "
        "required website output root is \"/sites/out\"; it is also available as ZANDREL_DEMO_OUTPUT_ROOT. Do not "
        "write the finished static website inside this repository. Create one folder per website build under that "
        "output root, e.g. $ZANDREL_DEMO_OUTPUT_ROOT/<slug>/. Do not report success unless the demo is built there, "
        "the preview thumbnail exists at $ZANDREL_DEMO_OUTPUT_ROOT/<slug>/images/preview.jpg, and the demo_sites "
        "registration uses absolute staticPath and previewImagePath values for those files. If you cannot satisfy "
        "the contract, exit non-zero. All database writes MUST go through the engine CLI run from the repo root: "
        "`node --experimental-strip-types scripts/prospects.mts <command>` (its usage is in that file's header). The "
        "repository root is your working directory.");
}

TEST(BuilderPrompts, ResumePromptNamesTheProspectTwiceAndTheRootAndTierOnce) {
    // Three distinct made-up values make a swapped argument visible. The prospect id has to appear
    // both in the demos command and in the contract sentence.
    auto prompt = build::resume_prompt("tier-x", "prospect-y", "/root-z");
    EXPECT_EQ(prompt,
              "The Zandrel app was closed while you were building this demo site; your session has been resumed. The "
              "build may be partially complete. Before doing new work, re-inspect the current state: the site folder "
              "under the output root /root-z and whether a fresh demo_sites row is already registered (from the repo "
              "root: `node --experimental-strip-types scripts/prospects.mts demos --id prospect-y`). Then finish the "
              "remaining work for the original build contract — same prospect (prospect-y), same design tier "
              "(tier-x), same output root (also set as ZANDREL_DEMO_OUTPUT_ROOT). Do not report success unless the "
              "finished site, the preview thumbnail, and the demo_sites registration all satisfy the original "
              "contract; if everything is already complete and registered, verify that and exit 0. If you cannot "
              "satisfy the contract, exit non-zero.");
}

TEST(BuilderPrompts, CodexPromptQuotesTheOutputRootAndTheOthersCarryItUnchanged) {
    struct Case {
        std::string root, quoted;
    };
    std::vector<Case> const cases{
        {"/sites/my \"best\" out", R"("/sites/my \"best\" out")"},
        {"/sites/back\\slash", R"("/sites/back\\slash")"},
        {"/sites/line\nfeed\ttab\rreturn", R"("/sites/line\nfeed\ttab\rreturn")"},
        {std::string("/sites/nul\0byte", 15), R"("/sites/nul\0byte")"},
        {"/sites/bell\x07"
         "del\x7f",
         R"("/sites/bell\u{7}del\u{7f}")"},
        {"/sites/next\xC2\x85line", R"("/sites/next\u{85}line")"},
        {"/sites/café 'quoted'", R"("/sites/café 'quoted'")"},
    };
    for (auto const& [root, quoted] : cases) {
        auto codex = build::codex_prompt("premium", "p-1", root);
        // The words on both sides are part of the search, so text left over before or after the
        // quoted root would make it fail.
        EXPECT_NE(codex.find("The required website output root is " + quoted + "; it is also available"),
                  std::string::npos)
            << quoted;
        // Root is expected raw here, even when it contains a line feed itself; the newline after
        // it marks where the value ends.
        EXPECT_NE(build::claude_prompt("premium", "p-1", root).find("Required website output root: " + root + "\n"),
                  std::string::npos);
        EXPECT_NE(build::resume_prompt("premium", "p-1", root).find("under the output root " + root + " and whether"),
                  std::string::npos);
    }
}

TEST_F(BuilderCommandTest, EngineEnvironmentAddsTheDataEngineFoldersAndTheToolPairs) {
    // An ASSERT, because the two key checks near the end depend on this key being stored.
    ASSERT_TRUE(setup::set_provider_key("google_places", "places-key"));
    build::ChildCommand command{"/bin/true", {}, util::environment_snapshot()};
    // These four inherited values set up the two outcomes: the first three clash with engine
    // variables and must be replaced, while the marker clashes with nothing and must survive.
    command.environment["ZANDREL_DB_PATH"] = "/elsewhere/old.sqlite";
    command.environment["IS_DEMO"] = "0";
    command.environment["PATH"] = "/user/bin:/usr/bin";
    command.environment["ZANDREL_TEST_MARKER"] = "inherited";
    build::apply_engine_env(command);

    auto const& environment = command.environment;
    EXPECT_EQ(environment.at("ZANDREL_DB_PATH"), (data() / "zandrel.sqlite").string());
    EXPECT_EQ(environment.at("ZANDREL_ARTIFACTS_DIR"), (data() / "artifacts").string());
    EXPECT_EQ(environment.at("PLAYWRIGHT_BROWSERS_PATH"), (data() / "playwright-browsers").string());
    // Nothing in this test creates these folders, so apply_engine_env has to make them as well as
    // name them.
    for (auto folder : {"artifacts", "playwright-browsers"}) EXPECT_TRUE(fs::is_directory(data() / folder)) << folder;
    // Every pair of the tool environment, replacing inherited values.
    EXPECT_EQ(environment.at("IS_DEMO"), "1");
    EXPECT_EQ(environment.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(environment.at("HOME"), (root() / "home").string());
    EXPECT_EQ(environment.at("CODEX_HOME"), (data() / "engines/codex").string());
    // One stored key feeds two variables, so both names must carry the same value.
    EXPECT_EQ(environment.at("ZANDREL_GOOGLE_PLACES_KEY"), "places-key");
    EXPECT_EQ(environment.at("ORV_PAGESPEED_KEY"), "places-key");
    EXPECT_EQ(environment.at("ZANDREL_TEST_MARKER"), "inherited");
    // Only the environment changes; program and arguments come back as they were passed in.
    EXPECT_EQ(command.program, "/bin/true");
    EXPECT_TRUE(command.args.empty());
}

TEST_F(BuilderCommandTest, EngineEnvironmentIsSetEvenWhenItsFoldersCannotBeMade) {
    // A regular file cannot have children, so creating any folder below this path fails, whatever
    // the permissions of the user running the test.
    write_text(root() / "blocker", "a file where the data folder's parent should be");
    env.set("XDG_DATA_HOME", (root() / "blocker").string());
    // Starts with an empty environment, so each value found afterwards was put there by
    // apply_engine_env.
    build::ChildCommand command{"/bin/true", {}, {}};
    build::apply_engine_env(command);
    // The paths are still set although the folders do not exist: a failed creation is tolerated
    // and does not stop the remaining variables from being written.
    EXPECT_EQ(command.environment.at("ZANDREL_DB_PATH"),
              (root() / "blocker/app.zandrel.desktop/zandrel.sqlite").string());
    EXPECT_EQ(command.environment.at("ZANDREL_ARTIFACTS_DIR"),
              (root() / "blocker/app.zandrel.desktop/artifacts").string());
    EXPECT_EQ(command.environment.at("IS_DEMO"), "1");
}

TEST(GenerateUuidV4, GivesDistinctVersionFourIdsInTheStandardForm) {
    // The fixed 4 opening the third group is the version digit, and [89ab] opening the fourth is
    // the variant. regex_match has to cover the whole string, so extra characters fail too.
    std::regex const form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        auto id = build::generate_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // Index 19 is the first digit of the fourth group: 8 + 1 + 4 + 1 + 4 + 1 characters come
        // before it.
        variants.insert(id[19]);
        seen.insert(id);
    }
    // A set drops duplicates, so a single repeated id would leave fewer than 2000. With that many
    // draws, missing one of the four variant digits by chance is practically impossible.
    EXPECT_EQ(seen.size(), 2000u);
    // The random bits around the fixed ones are kept: all four variant digits occur.
    EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

TEST(ExtractSessionId, FindsTheFirstWellFormedUuidOnALineThatMentionsASession) {
    struct Case {
        std::string line;
        std::optional<std::string> id;
    };
    // The word is matched in any letter case and the id is returned in lower case. A run of hex
    // digits and hyphens must be a UUID as a whole: two extra digits in front or behind reject it
    // instead of being trimmed off. A misplaced hyphen or a "g" rejects it even at the right
    // length of 36. Version and variant are not checked, since
    // 11111111-2222-3333-4444-555555555555 is accepted, and the short token 12345 before it is
    // passed over.
    std::vector<Case> const cases{
        {"session id: 0F8E2C4A-1B2D-4C3E-9F40-5A6B7C8D9E0F", "0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f"},
        {"[SeSsIoN]=0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f;", "0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f"},
        {R"({"type":"session.created","id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})",
         "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
        {"run 0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f without the word", std::nullopt},
        {"session: 0f8e2c4a1-b2d-4c3e-9f40-5a6b7c8d9e0f", std::nullopt},
        {"session: 0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0fab", std::nullopt},
        {"session: ab0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0f", std::nullopt},
        {"session: 0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0-", std::nullopt},
        {"session: 0f8e2c4a-1b2d-4c3e-9f40-5a6b7c8d9e0g", std::nullopt},
        // Only the first token that qualifies counts.
        {"session 12345 then 11111111-2222-3333-4444-555555555555 and 66666666-7777-8888-9999-000000000000",
         "11111111-2222-3333-4444-555555555555"},
        {"sessions are many", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& [line, id] : cases) EXPECT_EQ(build::extract_session_id(line), id) << line;
}

// Searches start in a subfolder of root(), which leaves room beside it for link targets and
// missing paths that a search must not meet by accident.
class FindFileTest : public BuilderCommandTest {
protected:
    void SetUp() override {
        // The base setup runs first, before root() is used to place the tree.
        BuilderCommandTest::SetUp();
        tree = root() / "tree";
        fs::create_directories(tree);
    }
    fs::path tree;
};

TEST_F(FindFileTest, DepthLimitsHowFarDownTheSearchGoes) {
    write_text(tree / "top-abc.json", "");
    // This file lies two folders below the tree. Depth 0 covers the tree's own entries and each
    // folder entered costs one level, so depth 2 is the smallest that reaches it.
    write_text(tree / "one/two/deep-xyz.jsonl", "");
    EXPECT_TRUE(build::find_file_containing(tree, "abc", 0));
    EXPECT_FALSE(build::find_file_containing(tree, "xyz", 0));
    EXPECT_FALSE(build::find_file_containing(tree, "xyz", 1));
    EXPECT_TRUE(build::find_file_containing(tree, "xyz", 2));
    // Same depth as the successful search above, so the letter case alone makes it fail.
    EXPECT_FALSE(build::find_file_containing(tree, "XYZ", 2));
    // A start folder that does not exist counts as nothing found, not as an error.
    EXPECT_FALSE(build::find_file_containing(root() / "missing", "abc", 3));
}

TEST_F(FindFileTest, LooksThroughLinksAndCountsOnlyFilesAsMatches) {
    fs::create_directories(tree / "folder-abc");
    // The folder's own name contains the text and is well within reach, yet a folder is not a
    // match.
    EXPECT_FALSE(build::find_file_containing(tree, "abc", 3));

    write_text(root() / "elsewhere/linked-abc", "");
    fs::create_directory_symlink(root() / "elsewhere", tree / "link");
    // A link to a folder is entered like a real folder and costs one level: at depth 0 the link is
    // seen but not followed, at depth 1 the file behind it is found.
    EXPECT_FALSE(build::find_file_containing(tree, "linked", 0));
    EXPECT_TRUE(build::find_file_containing(tree, "linked", 1));

    fs::create_symlink(root() / "nowhere", tree / "broken-def");
    // A link whose target is missing still matches by its own name, so a match does not require
    // that the file can be opened.
    EXPECT_TRUE(build::find_file_containing(tree, "broken-def", 0));
}

TEST_F(FindFileTest, PassesOverNamesThatAreNotUtf8) {
    // Byte FF cannot occur in UTF-8. The readable "abc" after it does not help, because the whole
    // name is skipped. The test needs a file system that accepts such names.
    write_text(tree / "bad-\xff-abc", "");
    EXPECT_FALSE(build::find_file_containing(tree, "abc", 0));
    // The unreadable name stays in place, which shows that it is passed over without ending the
    // search.
    write_text(tree / "good-abc", "");
    EXPECT_TRUE(build::find_file_containing(tree, "abc", 0));
}

TEST_F(BuilderCommandTest, TranscriptsAreLookedForInEachBuildersOwnSessionFolder) {
    EXPECT_FALSE(build::session_transcript_exists("claude", session_id));
    EXPECT_FALSE(build::session_transcript_exists("codex", session_id));

    auto claude_projects = data() / "engines/claude/projects";
    // Three folders below projects is one too deep for claude. The next write puts the same file
    // name two folders down, where it is found, so the limit is exactly two levels.
    write_text(claude_projects / "one/two/three" / (std::string(session_id) + ".jsonl"), "{}");
    EXPECT_FALSE(build::session_transcript_exists("claude", session_id));
    write_text(claude_projects / "-repo-path/subagents" / (std::string(session_id) + ".jsonl"), "{}");
    EXPECT_TRUE(build::session_transcript_exists("claude", session_id));
    // Any provider but codex looks where claude keeps its sessions.
    EXPECT_TRUE(build::session_transcript_exists("other", session_id));
    // The claude transcript with the same id must not count for codex, as each keeps its sessions
    // in its own folder.
    EXPECT_FALSE(build::session_transcript_exists("codex", session_id));

    auto codex_sessions = data() / "engines/codex/sessions";
    // Five folders below sessions is too deep and four is enough, so codex searches further down
    // than claude. The "rollout-" prefix shows that the id may stand anywhere in the file name.
    write_text(codex_sessions / "2025/01/02/03/04" / ("rollout-" + std::string(session_id) + ".jsonl"), "{}");
    EXPECT_FALSE(build::session_transcript_exists("codex", session_id));
    write_text(codex_sessions / "2025/01/02/03" / ("rollout-" + std::string(session_id) + ".jsonl"), "{}");
    EXPECT_TRUE(build::session_transcript_exists("codex", session_id));
}

}  // namespace
}  // namespace build_test
