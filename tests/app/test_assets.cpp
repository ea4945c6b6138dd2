#include "app/asset_table.hpp"
#include "app/embedded_assets.hpp"
#include "app/perfect_hash.hpp"
#include "shell/asset_lookup.hpp"
#include "util/crypto.hpp"
#include "util/process.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

shell::Bytes bytes_of(std::string_view text) {
    return shell::Bytes(text.begin(), text.end());
}

shell::Bytes compress(shell::Bytes const& raw) {
    shell::Bytes stored(BrotliEncoderMaxCompressedSize(raw.size()));
    std::size_t size = stored.size();
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &size,
                                      stored.data()));
    stored.resize(size);
    return stored;
}

shell::Bytes random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    shell::Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::vector<std::string> numbered_keys(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    return keys;
}

// An asset table laid out the way the generator lays one out, over bytes the
// test chooses, so damaged entries can be planted.
class FixtureTable {
public:
    FixtureTable(std::vector<std::pair<std::string, shell::Bytes>> stored_files, std::vector<std::string> hashes)
        : files_(std::move(stored_files)), hashes_(std::move(hashes)) {
        std::vector<std::string> keys;
        for (auto const& file : files_) keys.push_back(file.first);
        auto layout = app::build_perfect_hash(keys);
        EXPECT_TRUE(layout) << layout.error();
        layout_ = std::move(*layout);
        entries_.resize(files_.size());
        for (std::size_t i = 0; i < files_.size(); ++i)
            entries_[layout_.slots[i]] = {files_[i].first, files_[i].second};
        hash_views_.assign(hashes_.begin(), hashes_.end());
        table_.entries = entries_;
        table_.lookup = {layout_.key, layout_.displacements};
        table_.global_hashes = hash_views_;
    }
    FixtureTable(FixtureTable const&) = delete;
    FixtureTable& operator=(FixtureTable const&) = delete;

    app::AssetTable const& table() const { return table_; }

private:
    std::vector<std::pair<std::string, shell::Bytes>> files_;
    std::vector<std::string> hashes_;
    std::vector<std::string_view> hash_views_;
    app::PerfectHashLayout layout_;
    std::vector<app::AssetEntry> entries_;
    app::AssetTable table_;
};

shell::Bytes truncated(shell::Bytes stored) {
    stored.resize(stored.size() / 2);
    return stored;
}

shell::Bytes with_trailing_garbage(shell::Bytes stored) {
    stored.push_back(0x00);
    return stored;
}

std::string const page = "<!doctype html><div id=root></div><script src=/assets/app.js></script>";
std::string const script = "console.log('the whole interface');";
std::string const style = "body { background: #111; }";

std::unique_ptr<FixtureTable> interface_fixture() {
    return std::make_unique<FixtureTable>(
        std::vector<std::pair<std::string, shell::Bytes>>{
            {"/index.html", compress(bytes_of(page))},
            {"/assets/app.js", compress(bytes_of(script))},
            {"/assets/app.css", compress(bytes_of(style))},
            {"/assets/broken.js", truncated(compress(random_bytes(20000, 7)))},
            {"/assets/padded.css", with_trailing_garbage(compress(bytes_of(style)))},
            {"/about.html", compress(bytes_of("about"))},
            {"/docs/index.html", compress(bytes_of("docs"))},
        },
        std::vector<std::string>{"'sha256-fixture'"});
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlotForTablesOfManySizes) {
    for (std::size_t count : {1u, 2u, 4u, 5u, 6u, 11u, 37u, 300u}) {
        SCOPED_TRACE(count);
        auto const keys = numbered_keys(count);
        auto layout = app::build_perfect_hash(keys);
        ASSERT_TRUE(layout) << layout.error();
        EXPECT_EQ(layout->displacements.size(), (count + app::keys_per_bucket - 1) / app::keys_per_bucket);
        std::set<std::size_t> used;
        app::PerfectHash const params{layout->key, layout->displacements};
        for (std::size_t i = 0; i < count; ++i) {
            auto slot = app::perfect_hash_slot(params, count, keys[i]);
            ASSERT_TRUE(slot);
            EXPECT_EQ(*slot, layout->slots[i]);
            EXPECT_LT(*slot, count);
            used.insert(*slot);
        }
        EXPECT_EQ(used.size(), count);
    }
}

TEST(PerfectHash, FourKeysNeedOneDisplacementPair) {
    std::vector<std::string> const keys{"/index.html", "/assets/index-iat9BD7g.js", "/assets/index-Cm55R13L.css",
                                        "/assets/zandrel-wordmark-B_LIWnZi.svg"};
    auto layout = app::build_perfect_hash(keys);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->displacements.size(), 1u);
    // The layout depends on the keys alone, so builds are reproducible.
    auto again = app::build_perfect_hash(keys);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, layout->key);
    EXPECT_EQ(again->slots, layout->slots);
    EXPECT_EQ(again->displacements[0].d1, layout->displacements[0].d1);
    EXPECT_EQ(again->displacements[0].d2, layout->displacements[0].d2);
}

TEST(PerfectHash, RefusesDuplicateKeysAndGivesUpAfterItsAttempts) {
    std::vector<std::string> const twins{"/a", "/b", "/a"};
    auto duplicate = app::build_perfect_hash(twins);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "duplicate key in perfect hash: /a");

    auto no_attempts = app::build_perfect_hash(numbered_keys(3), 0);
    ASSERT_FALSE(no_attempts);
    EXPECT_EQ(no_attempts.error(), "no perfect hash found for 3 keys after 0 attempts");
}

TEST(PerfectHash, EmptyTableFindsNothing) {
    auto layout = app::build_perfect_hash(std::vector<std::string>{});
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->displacements.empty());
    EXPECT_FALSE(app::perfect_hash_slot({layout->key, layout->displacements}, 0, "/index.html"));
}

TEST(DecodeBrotli, RoundTripsAcrossBufferBoundaries) {
    // Sizes around the 4,096-byte chunks, and incompressible data whose stored
    // form spans several input chunks.
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 3u * 4096u + 7u, 100000u}) {
        SCOPED_TRACE(size);
        auto const raw = random_bytes(size, static_cast<unsigned>(size));
        auto const stored = compress(raw);
        auto decoded = app::decode_brotli(stored);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, raw);
    }
    shell::Bytes const text(200000, 'a');
    auto decoded = app::decode_brotli(compress(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, text);
}

TEST(DecodeBrotli, DamagedStreamsGiveNothing) {
    auto const stored = compress(random_bytes(10000, 3));
    struct Case {
        char const* what;
        shell::Bytes bytes;
    };
    std::vector<Case> const cases{
        {"empty", {}},
        {"cut after one byte", shell::Bytes(stored.begin(), stored.begin() + 1)},
        {"cut in half", truncated(stored)},
        {"last byte missing", shell::Bytes(stored.begin(), stored.end() - 1)},
        {"trailing byte", with_trailing_garbage(stored)},
        {"two streams",
         [&] {
             auto twice = stored;
             twice.insert(twice.end(), stored.begin(), stored.end());
             return twice;
         }()},
        {"reserved window bits", {0x11, 0x00}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(app::decode_brotli(c.bytes));
    }
}

TEST(EmbeddedAssets, GetDecodesPresentKeysAndNothingElse) {
    auto const fixture = interface_fixture();
    app::EmbeddedAssets const assets(fixture->table());
    EXPECT_EQ(assets.get("/index.html"), bytes_of(page));
    EXPECT_EQ(assets.get("/assets/app.js"), bytes_of(script));
    EXPECT_EQ(assets.get("/assets/app.css"), bytes_of(style));
    // Every slot is taken, so an absent key lands on another key's slot.
    for (std::string_view absent : {"/", "", "/pipeline", "index.html", "/assets/app.js/", "/INDEX.HTML"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(assets.get(absent));
    }
    EXPECT_FALSE(assets.get("/assets/broken.js"));
    EXPECT_FALSE(assets.get("/assets/padded.css"));
}

TEST(EmbeddedAssets, IterGivesEveryKeyWithItsStoredBytes) {
    auto const fixture = interface_fixture();
    app::EmbeddedAssets const assets(fixture->table());
    auto const all = assets.iter();
    ASSERT_EQ(all.size(), 7u);
    std::set<std::string_view> keys;
    for (auto const& [key, stored] : all) {
        keys.insert(key);
        if (key == "/index.html") {
            auto const expected = compress(bytes_of(page));
            EXPECT_EQ(shell::Bytes(stored.begin(), stored.end()), expected);
        }
    }
    EXPECT_EQ(keys, (std::set<std::string_view>{"/index.html", "/assets/app.js", "/assets/app.css", "/assets/broken.js",
                                                "/assets/padded.css", "/about.html", "/docs/index.html"}));
}

TEST(EmbeddedAssets, CspHashesAreTheGlobalOnesForEveryPage) {
    auto const fixture = interface_fixture();
    app::EmbeddedAssets const assets(fixture->table());
    EXPECT_EQ(assets.csp_hashes("/index.html"), std::vector<std::string>{"'sha256-fixture'"});
    EXPECT_EQ(assets.csp_hashes("/elsewhere.html"), std::vector<std::string>{"'sha256-fixture'"});
}

TEST(EmbeddedAssets, ServingFallsBackToThePage) {
    auto const fixture = interface_fixture();
    app::EmbeddedAssets const assets(fixture->table());
    struct Case {
        std::string_view request;
        std::string_view key;
        std::string_view mime_type;
    };
    Case const cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/app.js", "/assets/app.js", "text/javascript"},
        {"/assets/app%2Ejs", "/assets/app.js", "text/javascript"},
        {"/assets/app.css", "/assets/app.css", "text/css"},
        {"/pipeline", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/broken.js", "/index.html", "text/html"},
        {"/assets/padded.css", "/index.html", "text/html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = shell::serve_asset(assets, c.request);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->mime_type, c.mime_type);
        EXPECT_EQ(served->bytes, assets.get(c.key));
    }
}

// The table the build generated from ui/dist.
TEST(EmbeddedInterface, EveryEntryDecodes) {
    app::AssetTable const& table = app::embedded_asset_table();
    auto const assets = app::embedded_assets();
    auto const all = assets->iter();
    EXPECT_EQ(all.size(), table.entries.size());
    for (auto const& [key, stored] : all) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(key.starts_with("/"));
        EXPECT_FALSE(key.contains('\\'));
        auto decoded = assets->get(key);
        ASSERT_TRUE(decoded);
        if (key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css")) {
            EXPECT_FALSE(decoded->empty());
        }
    }
    if (!all.empty()) {
        auto served = shell::serve_asset(*assets, "/no/such/screen");
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, "/index.html");
    }
}

TEST(EmbeddedInterface, ScriptHashIsOfTheDecodedBundle) {
    app::AssetTable const& table = app::embedded_asset_table();
    auto const assets = app::embedded_assets();
    std::vector<std::string> scripts;
    for (auto const& entry : table.entries)
        if (entry.key.starts_with("/assets/") && entry.key.ends_with(".js")) scripts.emplace_back(entry.key);
    if (scripts.empty()) GTEST_SKIP() << "ui/dist held no script bundle when the core was built";
    std::sort(scripts.begin(), scripts.end());

    ASSERT_EQ(table.global_hashes.size(), scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        auto decoded = assets->get(scripts[i]);
        ASSERT_TRUE(decoded);
        auto const digest =
            util::sha256(std::string_view(reinterpret_cast<char const*>(decoded->data()), decoded->size()));
        std::string const expected =
            "'sha256-" +
            util::base64_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())) + "'";
        EXPECT_EQ(table.global_hashes[i].size(), 53u);
        EXPECT_EQ(table.global_hashes[i], expected);
    }
    std::vector<std::string> const globals(table.global_hashes.begin(), table.global_hashes.end());
    EXPECT_EQ(assets->csp_hashes("/index.html"), globals);
}

// The generator itself, run as the build runs it.
class EmbedAssetsTool : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("embed-assets-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(fs::path const& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string read(fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    util::CapturedOutput run(std::vector<std::string> args) {
        util::SpawnOptions options;
        options.program = fs::path(ZANDREL_BINARY_DIR) / "tools" / "embed_assets";
        options.args = std::move(args);
        options.folder = root_;
        auto result = util::run_captured(options, std::chrono::seconds(120));
        EXPECT_TRUE(result) << result.error();
        return result ? *result : util::CapturedOutput{{}, {}, util::ExitStatus::exited(-1)};
    }

    fs::path root_;
};

TEST_F(EmbedAssetsTool, WritesTheSameTableWhateverOrderFilesWereCreatedIn) {
    std::string const bundle = "export const answer = 42;\n";
    std::vector<std::pair<std::string, std::string>> const files{{"index.html", page},
                                                                 {"assets/index-abc.js", bundle},
                                                                 {"assets/index-abc.css", style},
                                                                 {"assets/fonts/inter.woff2", "font"},
                                                                 {"robots.txt", "User-agent: *"}};
    for (auto const& [name, text] : files) write(root_ / "first" / name, text);
    for (auto it = files.rbegin(); it != files.rend(); ++it) write(root_ / "second" / it->first, it->second);

    auto const first = run({(root_ / "first").string(), (root_ / "out" / "first.cpp").string()});
    EXPECT_TRUE(first.status.success()) << first.standard_error;
    EXPECT_EQ(first.standard_error, "");
    auto const second = run({(root_ / "second").string(), (root_ / "out" / "second.cpp").string()});
    EXPECT_TRUE(second.status.success()) << second.standard_error;

    std::string const generated = read(root_ / "out" / "first.cpp");
    EXPECT_EQ(generated, read(root_ / "out" / "second.cpp"));

    // Stored arrays are numbered in key order.
    std::vector<std::string> const sorted{"/assets/fonts/inter.woff2", "/assets/index-abc.css", "/assets/index-abc.js",
                                          "/index.html", "/robots.txt"};
    std::size_t previous = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        std::string const comment =
            "// std::string_view(\"" + sorted[i] + "\", " + std::to_string(sorted[i].size()) + ")";
        auto const at = generated.find(comment);
        ASSERT_NE(at, std::string::npos) << sorted[i];
        EXPECT_GE(at, previous);
        EXPECT_NE(generated.find("stored_" + std::to_string(i) + "[]", at), std::string::npos);
        previous = at;
    }

    auto const digest = util::sha256(bundle);
    std::string const hash =
        "'sha256-" +
        util::base64_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())) + "'";
    EXPECT_NE(generated.find("std::string_view(\"" + hash + "\", 53)"), std::string::npos);
    EXPECT_NE(generated.find(".entries = entries"), std::string::npos);
}

TEST_F(EmbedAssetsTool, MissingOrEmptyFolderGivesAnEmptyTableAndAWarning) {
    fs::create_directories(root_ / "empty");
    for (auto const& folder : {root_ / "missing", root_ / "empty"}) {
        SCOPED_TRACE(folder.string());
        fs::path const output = root_ / "out.cpp";
        auto const result = run({folder.string(), output.string()});
        EXPECT_TRUE(result.status.success());
        EXPECT_TRUE(result.standard_error.starts_with("embed_assets: warning: " + folder.string()))
            << result.standard_error;
        std::string const generated = read(output);
        EXPECT_NE(generated.find(".entries = {},"), std::string::npos);
        EXPECT_NE(generated.find(".global_hashes = {},"), std::string::npos);
        EXPECT_NE(generated.find("AssetTable const& embedded_asset_table()"), std::string::npos);
    }
}

TEST_F(EmbedAssetsTool, WarnsWhenThereIsNoScriptBundle) {
    write(root_ / "dist" / "index.html", page);
    auto const result = run({(root_ / "dist").string(), (root_ / "out.cpp").string()});
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.standard_error, "embed_assets: warning: no script bundle under assets/; no script hash\n");
    EXPECT_NE(read(root_ / "out.cpp").find(".global_hashes = {},"), std::string::npos);
}

TEST_F(EmbedAssetsTool, FailsOnWrongArgumentsAndUnwritableOutput) {
    auto const usage = run({"only-one"});
    EXPECT_EQ(usage.status.code(), 2);
    EXPECT_EQ(usage.standard_error, "usage: embed_assets <front-end folder> <output .cpp>\n");

    write(root_ / "dist" / "index.html", page);
    write(root_ / "dist" / "assets" / "index-abc.js", script);
    write(root_ / "blocker", "a file where a folder should be");
    auto const blocked = run({(root_ / "dist").string(), (root_ / "blocker" / "out.cpp").string()});
    EXPECT_EQ(blocked.status.code(), 1);
    EXPECT_TRUE(blocked.standard_error.starts_with("embed_assets: error: failed to create " +
                                                   (root_ / "blocker").string() + ": "))
        << blocked.standard_error;
}

}  // namespace
