#include "setup_fixture.hpp"

#include "setup/download.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/tool_status.hpp"
#include "util/crypto.hpp"

#include <functional>

using namespace setup_test;

namespace {

util::Json file_member(std::string name, std::string content, int mode = 0644) {
    return {{"name", std::move(name)}, {"content", std::move(content)}, {"mode", mode}};
}

std::string version_script(std::string const& line) {
    return "#!/bin/sh\necho '" + line + "'\n";
}

class Installers : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        releases.emplace(root() / "www");
        for (auto name : {"NODE_DIST_URL", "CLAUDE_RELEASES_URL", "CODEX_INSTALL_URL", "OLLAMA_RELEASES_API"})
            env.set("ZANDREL_" + std::string(name), releases->url());
        env.set("ZANDREL_CLAUDE_RELEASES_URL", releases->url() + "/claude-code-releases/");
    }

    std::optional<std::string> version_of(std::size_t row) { return setup::tool_status()[row].version; }

    // No file of the test escaped the application data folder or the temp folder.
    void expect_nothing_outside() {
        EXPECT_FALSE(fs::exists("/tmp/zandrel-escaped"));
        EXPECT_FALSE(fs::exists(root() / "escaped"));
        EXPECT_FALSE(fs::exists(root() / "share/escaped"));
    }

    std::optional<FakeReleases> releases;
};

// --- Node.js ---------------------------------------------------------------------------

std::string const node_archive = "node-v22.22.3-linux-x64.tar.gz";

std::string node_tarball(Installers& test, fs::path const& work, std::string const& version_line) {
    fs::create_directories(work);
    return make_archive(
        work, util::Json::array({{{"name", "node-v22.22.3-linux-x64/"}, {"type", "dir"}},
                                 file_member("node-v22.22.3-linux-x64/bin/node", version_script(version_line), 0755)}));
    (void)test;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void publish_node(FakeReleases const& releases, std::string const& archive, std::string const& sums) {
    releases.put("/dist/v22.22.3/" + node_archive, archive);
    releases.put("/dist/v22.22.3/SHASUMS256.txt", sums);
}

}  // namespace

TEST_F(Installers, NodeInstallsAGoodArchiveAndReportsItsVersion) {
    auto archive = node_tarball(*this, root() / "a1", "v22.22.3");
    publish_node(
        *releases, archive,
        "0000  node-v22.22.3-darwin-arm64.tar.gz\n" + upper(util::sha256_hex(archive)) + "  " + node_archive + "\n");
    auto result = setup::tool_install("node");
    ASSERT_TRUE(result.ok) << result.message;
    auto node = setup::node_install_dir() / "bin/node";
    EXPECT_EQ(result.message, "Build runtime prepared at " + node.string());
    EXPECT_EQ(version_of(0), "v22.22.3");
    EXPECT_FALSE(fs::exists(data() / "toolchain/node/.staging"));
    EXPECT_EQ(setup::to_json(result).dump(),
              util::Json({{"ok", true}, {"message", result.message}, {"log", util::Json::array()}}).dump());
}

TEST_F(Installers, NodeFailuresLeaveThePreviousInstallWorking) {
    auto good = node_tarball(*this, root() / "a1", "v22.22.3");
    publish_node(*releases, good, util::sha256_hex(good) + "  " + node_archive + "\n");
    ASSERT_TRUE(setup::tool_install("node").ok);

    auto newer = node_tarball(*this, root() / "a2", "v22.22.3-newer");
    auto hostile = make_archive(
        root(), util::Json::array({file_member("node-v22.22.3-linux-x64/bin/node", version_script("evil"), 0755),
                                   file_member("node-v22.22.3-linux-x64/../../escaped", "x")}));
    auto absolute = make_archive(root(), util::Json::array({file_member("/tmp/zandrel-escaped", "x")}));
    auto linked = make_archive(
        root(),
        util::Json::array({{{"name", "node-v22.22.3-linux-x64/bin"}, {"type", "symlink"}, {"target", "../../../../.."}},
                           file_member("node-v22.22.3-linux-x64/bin/node", "x")}));
    struct Case {
        std::string label;
        std::function<void()> prepare;
        std::string message_start;
    };
    std::vector<Case> cases{
        {"wrong checksum", [&] { publish_node(*releases, newer, util::sha256_hex(good) + "  " + node_archive + "\n"); },
         "checksum verification failed (expected " + util::sha256_hex(good) + ", got " + util::sha256_hex(newer) + ")"},
        {"archive missing",
         [&] {
             publish_node(*releases, newer, util::sha256_hex(newer) + "  " + node_archive + "\n");
             releases->remove("/dist/v22.22.3/" + node_archive);
         },
         "download failed with HTTP 404 Not Found"},
        {"checksum list missing", [&] { releases->remove("/dist/v22.22.3/SHASUMS256.txt"); },
         "download failed with HTTP 404 Not Found"},
        {"name only as the third word",
         [&] { publish_node(*releases, newer, util::sha256_hex(newer) + " x " + node_archive + "\n"); },
         "could not find Node checksum for node-v22.22.3-linux-x64.tar.gz"},
        {"member with ..",
         [&] { publish_node(*releases, hostile, util::sha256_hex(hostile) + "  " + node_archive + "\n"); },
         "refused archive member node-v22.22.3-linux-x64/../../escaped: path leads outside the archive"},
        {"absolute member",
         [&] { publish_node(*releases, absolute, util::sha256_hex(absolute) + "  " + node_archive + "\n"); },
         "refused archive member /tmp/zandrel-escaped: absolute path"},
        {"link leading outside",
         [&] { publish_node(*releases, linked, util::sha256_hex(linked) + "  " + node_archive + "\n"); },
         "refused archive member node-v22.22.3-linux-x64/bin: link leads outside the archive"},
    };
    for (auto const& [label, prepare, message_start] : cases) {
        prepare();
        auto result = setup::tool_install("node");
        EXPECT_FALSE(result.ok) << label;
        EXPECT_TRUE(result.message.starts_with(message_start)) << label << ": " << result.message;
        EXPECT_EQ(version_of(0), "v22.22.3") << label;
        // Nothing of the failed attempt stays: no staging folder, archive or partial download.
        EXPECT_FALSE(fs::exists(data() / "toolchain/node/.staging")) << label;
        expect_nothing_outside();
    }
}

TEST_F(Installers, NodeFollowsThePinnedVersion) {
    env.set("ZDR_NODE_VERSION", " v20.1.0 ");
    auto archive = make_archive(
        root(), util::Json::array({file_member("node-v20.1.0-linux-x64/bin/node", version_script("v20.1.0"), 0755)}));
    releases->put("/dist/v20.1.0/node-v20.1.0-linux-x64.tar.gz", archive);
    releases->put("/dist/v20.1.0/SHASUMS256.txt", util::sha256_hex(archive) + "  node-v20.1.0-linux-x64.tar.gz\n");
    auto result = setup::tool_install("node");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(fs::is_regular_file(data() / "toolchain/node/node-v20.1.0-linux-x64/bin/node"));
}

// --- Downloads -------------------------------------------------------------------------

TEST_F(Installers, ArchiveDownloadsGoStraightToTheirFileAndOnlyWithTheRightChecksum) {
    std::string payload;
    for (int i = 0; i < 4'000'000; ++i) payload += static_cast<char>(i % 253);
    releases->put("/downloads/big.tar.zst", payload);
    auto const folder = root() / "stage";
    fs::create_directories(folder);
    auto const target = folder / "big.tar.zst";
    auto const sum = util::sha256_hex(payload);
    auto const wrong = std::string(64, '0');
    auto const url = releases->url() + "/downloads/big.tar.zst";
    struct Case {
        std::string label;
        std::string url;
        std::string expected;
        std::string error;  // empty: the file is kept
    };
    for (auto const& [label, from, expected, error] : std::vector<Case>{
             {"wrong checksum", url, wrong, "checksum verification failed (expected " + wrong + ", got " + sum + ")"},
             {"checksum one digit short", url, sum.substr(1),
              "checksum verification failed (expected " + sum.substr(1) + ", got " + sum + ")"},
             {"missing", releases->url() + "/downloads/none", sum, "download failed with HTTP 404 Not Found"},
             {"upper-case checksum", url, upper(sum), ""},
         }) {
        auto done = setup::download_verified(from, target, expected, std::chrono::minutes(5));
        EXPECT_EQ(error_text(done), error) << label;
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        if (error.empty()) {
            EXPECT_EQ(left, std::vector<std::string>{"big.tar.zst"}) << label;
            EXPECT_TRUE(read_text(target) == payload) << label;
        } else {
            EXPECT_TRUE(left.empty()) << label;  // neither the file nor a partial one
        }
    }
}

// --- Claude Code -----------------------------------------------------------------------

namespace {

void publish_claude(FakeReleases const& releases, std::string const& version, std::string const& binary,
                    std::optional<std::string> checksum = std::nullopt) {
    auto base = "/claude-code-releases/" + version;
    releases.put(base + "/linux-x64/claude", binary);
    util::Json manifest = {{"version", version},
                           {"platforms",
                            {{"darwin-arm64", {{"checksum", "00"}}},
                             {"linux-x64", {{"checksum", checksum.value_or(util::sha256_hex(binary))}}}}}};
    releases.put(base + "/manifest.json", manifest.dump());
}

}  // namespace

TEST_F(Installers, ClaudeInstallsTheLatestReleaseAndKeepsItOnFailures) {
    releases->put("/claude-code-releases/latest", "v2.0.1\n");
    publish_claude(*releases, "2.0.1", version_script("2.0.1 (Claude Code)"));
    auto result = setup::tool_install("claude");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Claude builder prepared at " + (data() / "toolchain/claude/bin/claude").string());
    EXPECT_EQ(version_of(1), "2.0.1 (Claude Code)");

    struct Case {
        std::string label;
        std::function<void()> prepare;
        std::string message;
    };
    std::vector<Case> cases{
        {"wrong checksum",
         [&] {
             releases->put("/claude-code-releases/latest", "2.0.2");
             publish_claude(*releases, "2.0.2", version_script("2.0.2 (Claude Code)"), std::string(64, 'a'));
         },
         "checksum verification failed (expected " + std::string(64, 'a') + ", got " +
             util::sha256_hex(version_script("2.0.2 (Claude Code)")) + ")"},
        {"no build for this platform",
         [&] {
             releases->put("/claude-code-releases/2.0.2/manifest.json",
                           R"({"platforms":{"darwin-arm64":{"checksum":"00"}}})");
         },
         "Claude Code does not provide a linux-x64 build"},
        {"checksum not a string",
         [&] {
             releases->put("/claude-code-releases/2.0.2/manifest.json",
                           R"({"platforms":{"linux-x64":{"checksum":12}}})");
         },
         "Claude Code does not provide a linux-x64 build"},
        {"manifest not JSON", [&] { releases->put("/claude-code-releases/2.0.2/manifest.json", "{oops"); },
         "invalid Claude manifest: "},
        {"latest unreachable", [&] { releases->remove("/claude-code-releases/latest"); },
         "could not resolve Claude Code release version"},
        {"latest names a path", [&] { releases->put("/claude-code-releases/latest", "../../escaped"); },
         "could not resolve Claude Code release version"},
    };
    for (auto const& [label, prepare, message] : cases) {
        prepare();
        auto failed = setup::tool_install("claude");
        EXPECT_FALSE(failed.ok) << label;
        EXPECT_TRUE(failed.message.starts_with(message)) << label << ": " << failed.message;
        EXPECT_EQ(version_of(1), "2.0.1 (Claude Code)") << label;
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(data() / "toolchain/claude/bin"))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"claude"}) << label;  // no temporary or partial file
    }
    expect_nothing_outside();
}

TEST_F(Installers, ClaudeUsesAPinnedVersionInEveryAddressAndTheTemporaryName) {
    env.set("ZDR_CLAUDE_VERSION", " v2.0.7 ");
    publish_claude(*releases, "2.0.7", version_script("2.0.7 (Claude Code)"));
    ASSERT_TRUE(setup::tool_install("claude").ok);
    auto requests = releases->requests();
    EXPECT_EQ(requests, (std::vector<std::string>{"/claude-code-releases/2.0.7/manifest.json",
                                                  "/claude-code-releases/2.0.7/linux-x64/claude"}));
    for (auto value : {"latest", "   "}) {
        env.set("ZDR_CLAUDE_VERSION", value);
        releases->put("/claude-code-releases/latest", "2.0.7\n");
        EXPECT_EQ(setup::target_claude_version(), "2.0.7") << value;
    }
}

// --- Codex -----------------------------------------------------------------------------

namespace {

// An install script in the vendor's manner: places the executable in CODEX_INSTALL_DIR
// and records what it saw of its environment.
std::string codex_script(fs::path const& seen, std::string const& version, int status = 0) {
    return "#!/bin/sh\n"
           "{ echo \"HOME=$HOME\"; echo \"CODEX_HOME=$CODEX_HOME\"; echo \"NONINTERACTIVE=$CODEX_NON_INTERACTIVE\";"
           " echo \"PATH=$PATH\"; echo \"KEYS=${ANTHROPIC_API_KEY}${OPENAI_API_KEY}${CODEX_API_KEY}\"; } > '" +
           seen.string() + "'\n" +
           (version.empty() ? std::string()
                            : "mkdir -p \"$CODEX_INSTALL_DIR\"\nprintf '#!/bin/sh\\necho codex-cli " + version +
                                  "\\n' > \"$CODEX_INSTALL_DIR/codex\"\nchmod 755 \"$CODEX_INSTALL_DIR/codex\"\n") +
           "exit " + std::to_string(status) + "\n";
}

}  // namespace

TEST_F(Installers, CodexRunsTheVendorScriptWithoutApiKeys) {
    env.set("ANTHROPIC_API_KEY", "sk-ant-secret");
    env.set("OPENAI_API_KEY", "sk-oa-secret");
    env.set("CODEX_API_KEY", "codex-secret");
    auto seen = root() / "seen.txt";
    releases->put("/codex/install.sh", codex_script(seen, "0.46.0"));
    auto result = setup::tool_install("codex");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Codex builder prepared at " + (data() / "engines/codex/bin/codex").string());
    EXPECT_EQ(version_of(2), "codex-cli 0.46.0");
    EXPECT_EQ(lines_of(seen), (std::vector<std::string>{
                                  "HOME=" + (data() / "home").string(),
                                  "CODEX_HOME=" + (data() / "engines/codex").string(),
                                  "NONINTERACTIVE=1",
                                  "PATH=" + (data() / "engines/codex/bin").string() + ":/usr/bin:/bin:/usr/sbin:/sbin",
                                  "KEYS=",
                              }));
    EXPECT_TRUE(fs::is_regular_file(data() / "engines/codex/install-codex.sh"));
}

TEST_F(Installers, CodexFailuresAreReportedAndKeepThePreviousBuilder) {
    auto seen = root() / "seen.txt";
    releases->put("/codex/install.sh", codex_script(seen, "0.46.0"));
    ASSERT_TRUE(setup::tool_install("codex").ok);
    struct Case {
        std::string label;
        std::string script;
        std::string message;
    };
    for (auto const& [label, script, message] : std::vector<Case>{
             {"exit 1 silently", "#!/bin/sh\nrm -f \"$CODEX_INSTALL_DIR/codex\"\nexit 1\n", "Codex install failed"},
             {"exit 1 with a reason", "#!/bin/sh\necho step one\necho 'no release for this platform' >&2\nexit 1\n",
              "no release for this platform"},
             {"no executable left", "#!/bin/sh\nrm -f \"$CODEX_INSTALL_DIR/codex\"\nexit 0\n",
              "Codex installer finished but the app-owned binary was not found"},
         }) {
        releases->put("/codex/install.sh", script);
        auto failed = setup::tool_install("codex");
        EXPECT_FALSE(failed.ok) << label;
        EXPECT_EQ(failed.message, message) << label;
        EXPECT_EQ(version_of(2), "codex-cli 0.46.0") << label;
    }
    releases->remove("/codex/install.sh");
    EXPECT_EQ(setup::tool_install("codex").message, "download failed with HTTP 404 Not Found");
}

TEST_F(Installers, CodexScriptIsNeverFetchedOverPlainHttpFromAnotherHost) {
    env.set("ZANDREL_CODEX_INSTALL_URL", "http://downloads.example.invalid");
    auto result = setup::tool_install("codex");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.starts_with("download failed: ")) << result.message;
    EXPECT_FALSE(fs::exists(data() / "engines/codex/install-codex.sh"));
}

// --- Ollama ----------------------------------------------------------------------------

namespace {

std::string const zstd_asset = "ollama-linux-amd64.tar.zst";
std::string const gzip_asset = "ollama-linux-amd64.tgz";

// A release whose assets are a stand-in for another platform and `asset` (compressed as
// its name says), with `digest`.
void publish_ollama(FakeReleases const& releases, std::string const& path, std::string const& archive,
                    std::optional<std::string> digest, std::string asset = zstd_asset, std::string tag = "v0.12.3") {
    releases.put("/downloads/" + asset, archive);
    util::Json entry = {{"name", asset}, {"browser_download_url", releases.url() + "/downloads/" + asset}};
    entry["digest"] = digest ? util::Json(*digest) : util::Json(nullptr);
    util::Json release = {
        {"tag_name", tag},
        {"name", "release"},
        {"assets", util::Json::array(
                       {{{"name", "ollama-darwin.tgz"}, {"browser_download_url", releases.url() + "/none"}}, entry})}};
    releases.put(path, release.dump());
}

std::string const latest = "/repos/ollama/ollama/releases/latest";

// The archive file name make_archive is given, so the archive has the asset's compression.
std::string packed_as(std::string const& asset) {
    return asset.ends_with(".tar.zst") ? "archive.tar.zst" : "archive.tgz";
}

// Each form of the release: the zstd archive releases publish now, and the gzip one that
// is all an older release has.
class OllamaRelease : public Installers, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(OllamaRelease, InstallsTheArchiveCheckedByItsDigestAndKeepsItOnFailures) {
    auto const asset = GetParam();
    auto pack = [&](util::Json const& members) { return make_archive(root(), members, packed_as(asset)); };
    auto archive = pack(util::Json::array({file_member("bin/ollama", version_script("ollama version is 0.12.3"), 0644),
                                           file_member("lib/ollama/libggml.so", "lib")}));
    publish_ollama(*releases, latest, archive, "sha256:" + util::sha256_hex(archive), asset);
    auto result = setup::tool_install("ollama");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Website AI runtime prepared at " + (data() / "toolchain/ollama/bin/ollama").string());
    EXPECT_EQ(version_of(3), "0.12.3");
    EXPECT_TRUE(fs::is_regular_file(data() / "toolchain/ollama/lib/ollama/libggml.so"));
    EXPECT_FALSE(fs::exists(data() / "toolchain/.staging/ollama-v0.12.3"));
    EXPECT_EQ(setup::ensure_ollama_runtime(),
              "Website AI runtime ready at " + (data() / "toolchain/ollama/bin/ollama").string());

    auto other = pack(util::Json::array({file_member("ollama", version_script("ollama version is 0.13.0"))}));
    auto escaping = pack(util::Json::array(
        {{{"name", "bin"}, {"type", "symlink"}, {"target", "../.."}}, file_member("bin/ollama", "x")}));
    auto climbing = pack(util::Json::array(
        {file_member("bin/ollama", version_script("evil"), 0755), file_member("bin/../../../escaped", "x")}));
    auto absolute = pack(util::Json::array({file_member("/tmp/zandrel-escaped", "x")}));
    struct Case {
        std::string label;
        std::function<void()> prepare;
        std::string message;
    };
    std::vector<Case> cases{
        {"wrong digest",
         [&] { publish_ollama(*releases, latest, other, "sha256:" + util::sha256_hex(archive), asset); },
         "checksum verification failed (expected " + util::sha256_hex(archive) + ", got " + util::sha256_hex(other) +
             ")"},
        {"no digest", [&] { publish_ollama(*releases, latest, other, std::nullopt, asset); },
         "the website AI runtime release publishes no SHA-256 checksum for " + asset + ", so it was not installed"},
        {"digest of another kind",
         [&] { publish_ollama(*releases, latest, other, "sha512:" + util::sha256_hex(other), asset); },
         "the website AI runtime release publishes no SHA-256 checksum for " + asset + ", so it was not installed"},
        {"no asset for this platform",
         [&] {
             publish_ollama(*releases, latest, other, "sha256:" + util::sha256_hex(other), "ollama-linux-arm64.tgz");
         },
         "website AI runtime is not available for this device yet"},
        {"link leading outside",
         [&] { publish_ollama(*releases, latest, escaping, "sha256:" + util::sha256_hex(escaping), asset); },
         "refused archive member bin: link leads outside the archive"},
        {"member with ..",
         [&] { publish_ollama(*releases, latest, climbing, "sha256:" + util::sha256_hex(climbing), asset); },
         "refused archive member bin/../../../escaped: path leads outside the archive"},
        {"absolute member",
         [&] { publish_ollama(*releases, latest, absolute, "sha256:" + util::sha256_hex(absolute), asset); },
         "refused archive member /tmp/zandrel-escaped: absolute path"},
        {"tag names a path",
         [&] { publish_ollama(*releases, latest, other, "sha256:" + util::sha256_hex(other), asset, "../../x"); },
         "could not read website AI runtime release: unexpected tag name"},
        {"release not JSON", [&] { releases->put(latest, "<html>"); }, "could not read website AI runtime release: "},
        {"archive missing",
         [&] {
             publish_ollama(*releases, latest, other, "sha256:" + util::sha256_hex(other), asset);
             releases->remove("/downloads/" + asset);
         },
         "download failed with HTTP 404 Not Found"},
    };
    for (auto const& [label, prepare, message] : cases) {
        prepare();
        auto failed = setup::tool_install("ollama");
        EXPECT_FALSE(failed.ok) << label;
        EXPECT_TRUE(failed.message.starts_with(message)) << label << ": " << failed.message;
        EXPECT_EQ(version_of(3), "0.12.3") << label;
        // Nothing of the failed attempt stays: no stage, no archive, no partial download.
        EXPECT_FALSE(fs::exists(data() / "toolchain/.staging/ollama-v0.12.3")) << label;
    }
    expect_nothing_outside();

    // A runtime at the top of the archive becomes the root itself.
    publish_ollama(*releases, latest, other, "sha256:" + util::sha256_hex(other), asset);
    ASSERT_TRUE(setup::tool_install("ollama").ok);
    EXPECT_EQ(setup::resolve_bin("ollama"), (data() / "toolchain/ollama/ollama").string());
    EXPECT_FALSE(fs::exists(data() / "toolchain/ollama/lib"));
}

INSTANTIATE_TEST_SUITE_P(Forms, OllamaRelease, ::testing::Values(zstd_asset, gzip_asset),
                         [](auto const& info) { return info.param.ends_with(".tar.zst") ? "Zstd" : "Gzip"; });

TEST_F(Installers, OllamaTakesTheZstdArchiveWhenTheReleaseHasBoth) {
    auto zstd =
        make_archive(root(), util::Json::array({file_member("bin/ollama", version_script("ollama version is 0.14.0"))}),
                     "archive.tar.zst");
    auto gzip = make_archive(root(), util::Json::array({file_member("bin/ollama", version_script("gzip form"))}));
    releases->put("/downloads/" + gzip_asset, gzip);
    releases->put("/downloads/" + zstd_asset, zstd);
    auto entry = [&](std::string const& name, std::string const& bytes) {
        return util::Json{{"name", name},
                          {"browser_download_url", releases->url() + "/downloads/" + name},
                          {"digest", "sha256:" + util::sha256_hex(bytes)}};
    };
    // The gzip form listed first: the order of the names decides, not the release's.
    releases->put(latest,
                  util::Json({{"tag_name", "v0.14.0"},
                              {"assets", util::Json::array({entry(gzip_asset, gzip), entry(zstd_asset, zstd)})}})
                      .dump());
    auto result = setup::tool_install("ollama");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(version_of(3), "0.14.0");
    EXPECT_EQ(releases->requests(), (std::vector<std::string>{latest, "/downloads/" + zstd_asset}));
}

TEST_F(Installers, OllamaFollowsAPinnedRelease) {
    // An older release, from before the zstd archives: only the gzip form.
    env.set("ZDR_OLLAMA_VERSION", " v0.11.0");
    auto archive = make_archive(
        root(), util::Json::array({file_member("bin/ollama", version_script("ollama version is 0.11.0"))}));
    publish_ollama(*releases, "/repos/ollama/ollama/releases/tags/v0.11.0", archive,
                   "sha256:" + util::sha256_hex(archive), gzip_asset, "v0.11.0");
    auto result = setup::tool_install("ollama");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(releases->requests().front(), "/repos/ollama/ollama/releases/tags/v0.11.0");
    EXPECT_EQ(version_of(3), "0.11.0");
}

TEST_F(Installers, UnknownToolNamesAreRefusedByExactName) {
    for (auto name : {"Node", "", "npm", "node "}) {
        auto result = setup::tool_install(name);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "unknown tool: " + std::string(name));
    }
}
