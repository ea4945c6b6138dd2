#include "shell/asset_lookup.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

shell::Bytes bytes_of(std::string_view text) {
    return shell::Bytes(text.begin(), text.end());
}

std::string compress(std::string_view raw) {
    std::string stored(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    std::size_t size = stored.size();
    EXPECT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                      reinterpret_cast<std::uint8_t const*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(stored.data())));
    stored.resize(size);
    return stored;
}

// A tiny asset table of Brotli-compressed entries that records every key it
// is asked for, so the order of the fallbacks can be checked.
class FixtureAssets final : public shell::Assets {
public:
    explicit FixtureAssets(std::map<std::string, std::string, std::less<>> stored) : stored_(std::move(stored)) {}

    std::optional<shell::Bytes> get(std::string_view key) const override {
        asked.emplace_back(key);
        auto found = stored_.find(key);
        if (found == stored_.end()) return std::nullopt;
        std::size_t decoded_size = 1 << 16;
        shell::Bytes decoded(decoded_size);
        if (BrotliDecoderDecompress(found->second.size(), reinterpret_cast<std::uint8_t const*>(found->second.data()),
                                    &decoded_size, decoded.data()) != BROTLI_DECODER_RESULT_SUCCESS)
            return std::nullopt;
        decoded.resize(decoded_size);
        return decoded;
    }
    std::vector<std::pair<std::string_view, std::string_view>> iter() const override {
        std::vector<std::pair<std::string_view, std::string_view>> all;
        for (auto const& [key, stored] : stored_) all.emplace_back(key, stored);
        return all;
    }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

    mutable std::vector<std::string> asked;

private:
    std::map<std::string, std::string, std::less<>> stored_;
};

std::string const page = "<!doctype html><title>Zandrel</title><div id=root></div>";

FixtureAssets interface_assets() {
    std::string damaged = compress("console.log('a script long enough to be cut short');");
    damaged.resize(damaged.size() - 3);
    return FixtureAssets({
        {"/index.html", compress(page)},
        {"/assets/index-abc.js", compress("console.log('hello');")},
        {"/assets/index-abc.css", compress("body{color:#fff}")},
        {"/assets/broken.js", damaged},
        {"/assets/logo mark.svg", compress("<svg/>")},
        {"/assets/caf\xC3\xA9.png", compress("png")},
        {"/settings.html", compress("settings")},
        {"/guide/index.html", compress("guide")},
    });
}

TEST(ServeAsset, AnswersFromTheTableWithFallbacksToThePage) {
    struct Case {
        std::string_view request;
        std::string_view key;
        std::string_view mime_type;
    };
    Case const cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/index.html/", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"/assets/logo%20mark.svg", "/assets/logo mark.svg", "image/svg+xml"},
        {"/assets/caf%C3%A9.png", "/assets/caf\xC3\xA9.png", "image/png"},
        {"/settings", "/settings.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
        {"/pipeline", "/index.html", "text/html"},
        {"/assets/missing.js", "/index.html", "text/html"},
        {"/assets/broken.js", "/index.html", "text/html"},
        {"/assets/caf%E9.png", "/index.html", "text/html"},
    };
    auto const assets = interface_assets();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = shell::serve_asset(assets, c.request);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->mime_type, c.mime_type);
        EXPECT_EQ(served->bytes, assets.get(c.key));
    }
}

TEST(ServeAsset, TriesThePathThenHtmlThenIndexThenThePage) {
    auto const assets = interface_assets();
    auto served = shell::serve_asset(assets, "/pipeline");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bytes, bytes_of(page));
    EXPECT_EQ(assets.asked,
              (std::vector<std::string>{"/pipeline", "/pipeline.html", "/pipeline/index.html", "/index.html"}));
}

TEST(ServeAsset, DamagedEntryIsAbsentNeverPartial) {
    auto const assets = interface_assets();
    EXPECT_FALSE(assets.get("/assets/broken.js"));
    auto served = shell::serve_asset(assets, "/assets/broken.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->bytes, bytes_of(page));
}

TEST(ServeAsset, NothingWhenEvenThePageIsMissing) {
    FixtureAssets const assets({{"/assets/index-abc.js", compress("x")}});
    EXPECT_FALSE(shell::serve_asset(assets, "/"));
    EXPECT_FALSE(shell::serve_asset(assets, "/pipeline"));
    EXPECT_TRUE(shell::serve_asset(assets, "/assets/index-abc.js"));
}

TEST(DecodeRequestPath, DecodesEscapesAndRepairsUtf8) {
    struct Case {
        std::string_view path;
        std::string_view decoded;
    };
    Case const cases[] = {
        {"assets/app.js", "assets/app.js"},
        {"a%20b", "a b"},
        {"%2e%2E", ".."},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%FF", "\xEF\xBF\xBD"},
        {"a%C3", "a\xEF\xBF\xBD"},
        {"%E2%82x", "\xEF\xBF\xBDx"},
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%E2%28%A1", "\xEF\xBF\xBD(\xEF\xBF\xBD"},
        {"raw\xC3\xA9", "raw\xC3\xA9"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shell::decode_request_path(c.path), c.decoded);
    }
}

TEST(MimeType, FollowsTheExtension) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    Case const cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-abc.js", "text/javascript"},
        {"/assets/worker.mjs", "text/javascript"},
        {"/assets/index-abc.css", "text/css"},
        {"/assets/zandrel-wordmark.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/photo.JPG", "image/jpeg"},
        {"/data.json", "application/json"},
        {"/assets/inter.woff2", "font/woff2"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/robots.txt", "text/plain"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/v1.2/README", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shell::mime_type_for(c.path), c.type);
    }
}

}  // namespace
