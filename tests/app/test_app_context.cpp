#include "app/app_context.hpp"
#include "app/default_icon.hpp"
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or clears one environment variable for the life of a test.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (char const* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class RecordingAssets final : public shell::Assets {
public:
    std::optional<shell::Bytes> get(std::string_view) const override { return std::nullopt; }
    std::vector<std::pair<std::string_view, std::string_view>> iter() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

shell::Context built() {
    auto context = app::build_context(std::make_unique<RecordingAssets>());
    EXPECT_TRUE(context) << context.error();
    return std::move(*context);
}

TEST(AppContext, CarriesTheApplicationsIdentity) {
    auto const context = built();
    EXPECT_EQ(context.config.product_name, "Zandrel");
    EXPECT_EQ(context.config.version, "0.1.31");
    EXPECT_EQ(context.config.identifier, "app.zandrel.desktop");

    EXPECT_EQ(context.package.name, "Zandrel");
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 31u);
    EXPECT_EQ(context.package.version.pre_release, "");
    EXPECT_EQ(context.package.version.build, "");
    EXPECT_EQ(context.package.authors, "you");
    EXPECT_EQ(context.package.description, "Zandrel desktop app");
    EXPECT_EQ(context.package.crate_name, "zandrel");
}

TEST(AppContext, DeclaresTheOneMainWindow) {
    auto const context = built();
    ASSERT_EQ(context.config.windows.size(), 1u);
    auto const& window = context.config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Zandrel");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 860);
    EXPECT_EQ(window.min_width, 960);
    EXPECT_EQ(window.min_height, 640);
    EXPECT_EQ(window.title_bar_style, shell::TitleBarStyle::overlay);
    EXPECT_TRUE(window.hidden_title);
}

TEST(AppContext, PointsAtTheDevelopmentServerAndPackagingFiles) {
    auto const context = built();
    EXPECT_EQ(context.config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context.config.frontend_dist, "../dist");
    std::vector<std::string> const icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                         "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(context.config.bundle_icons, icons);
    for (auto const& icon : icons) {
        SCOPED_TRACE(icon);
        EXPECT_GT(std::filesystem::file_size(std::filesystem::path(ZANDREL_SOURCE_DIR) / icon), 0u);
    }
}

TEST(AppContext, PackagingIconsHaveTheirFormatsAndSizes) {
    auto read = [](std::string const& name) {
        std::ifstream in(std::filesystem::path(ZANDREL_SOURCE_DIR) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto big_endian = [](std::string const& bytes, std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    struct Png {
        char const* name;
        std::uint32_t size;
    };
    for (auto const& png :
         {Png{"icons/32x32.png", 32}, Png{"icons/128x128.png", 128}, Png{"icons/128x128@2x.png", 256}}) {
        SCOPED_TRACE(png.name);
        auto const bytes = read(png.name);
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(big_endian(bytes, 16), png.size);
        EXPECT_EQ(big_endian(bytes, 20), png.size);
        EXPECT_EQ(bytes[25], 6) << "colour type RGBA";
    }
    auto const icns = read("icons/icon.icns");
    ASSERT_GT(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    EXPECT_EQ(big_endian(icns, 4), icns.size());
    auto const ico = read("icons/icon.ico");
    ASSERT_GT(ico.size(), 6u);
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
}

TEST(AppContext, TakesOwnershipOfTheAssetsAndBorrowsTheIcon) {
    auto assets = std::make_unique<RecordingAssets>();
    auto const* raw = assets.get();
    auto context = app::build_context(std::move(assets));
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->assets.get(), raw);

    auto const icon = app::default_icon_rgba();
    EXPECT_EQ(context->default_window_icon.width, 32);
    EXPECT_EQ(context->default_window_icon.height, 32);
    EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(context->default_window_icon.rgba.data(), icon.data());
}

TEST(AppContext, AdmitsPlatformCommandsOnlyForTheMainWindow) {
    auto const context = built();
    EXPECT_TRUE(context.authority.admit("plugin:app|version", "main", "main", shell::Origin::local()));
    EXPECT_FALSE(context.authority.admit("plugin:app|version", "other", "other", shell::Origin::local()));
}

TEST(DefaultIcon, IsStraightAlphaWithTransparentCornersAndAnOpaqueMiddle) {
    auto const rgba = app::default_icon_rgba();
    ASSERT_EQ(rgba.size(), 4096u);
    auto alpha = [&](int x, int y) { return rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);
    // Premultiplied colour never exceeds its alpha; the soft edges here do.
    bool straight = false;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] > 0 && rgba[i + 3] < 255 && std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) > rgba[i + 3])
            straight = true;
    EXPECT_TRUE(straight);
}

struct UpdaterCase {
    char const* what;
    std::optional<std::string> zandrel_endpoint, orv_endpoint, zandrel_pubkey, orv_pubkey;
    std::string endpoint, pubkey;
};

TEST(UpdaterSettings, ComeFromTheEnvironmentWithBuiltInDefaults) {
    std::string const pubkey(app::default_update_pubkey);
    UpdaterCase const cases[] = {
        {"defaults", {}, {}, {}, {}, "https://updates.zandrel.app/latest.json", pubkey},
        {"own names", "https://127.0.0.1:9/feed.json", {}, "a2V5", {}, "https://127.0.0.1:9/feed.json", "a2V5"},
        {"older names", {}, "https://127.0.0.1:8/old.json", {}, "b2xk", "https://127.0.0.1:8/old.json", "b2xk"},
        {"own names win", "https://127.0.0.1:9/new.json", "https://127.0.0.1:8/old.json", "bmV3", "b2xk",
         "https://127.0.0.1:9/new.json", "bmV3"},
        {"empty counts as unset", "", "https://127.0.0.1:8/old.json", "", "", "https://127.0.0.1:8/old.json", pubkey},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv const a("ZANDREL_UPDATER_ENDPOINT", c.zandrel_endpoint);
        ScopedEnv const b("ORV_UPDATER_ENDPOINT", c.orv_endpoint);
        ScopedEnv const d("ZANDREL_UPDATER_PUBKEY", c.zandrel_pubkey);
        ScopedEnv const e("ORV_UPDATER_PUBKEY", c.orv_pubkey);
        nlohmann::ordered_json const expected = {{"endpoints", {c.endpoint}}, {"pubkey", c.pubkey}};
        EXPECT_EQ(app::updater_settings(), expected);
        EXPECT_EQ(app::updater_settings().dump(), expected.dump()) << "members in order";

        auto const context = built();
        EXPECT_EQ(context.config.plugins, (nlohmann::ordered_json{{"updater", expected}}));
    }
}

TEST(UpdaterSettings, EndpointMustBeHttpsEvenOnALoopbackHost) {
    struct Case {
        char const* endpoint;
        char const* error;  // empty: accepted
    };
    Case const cases[] = {
        {"https://updates.example.test/latest.json", ""},
        {"https://127.0.0.1:8123/latest.json", ""},
        {"http://127.0.0.1:8123/latest.json",
         "invalid updater endpoint http://127.0.0.1:8123/latest.json: only https is allowed"},
        {"http://updates.example.test/latest.json",
         "invalid updater endpoint http://updates.example.test/latest.json: only https is allowed"},
        {"ftp://127.0.0.1/latest.json", "invalid updater endpoint ftp://127.0.0.1/latest.json: only https is allowed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.endpoint);
        ScopedEnv const endpoint("ZANDREL_UPDATER_ENDPOINT", c.endpoint);
        auto context = app::build_context(std::make_unique<RecordingAssets>());
        if (*c.error == '\0') {
            ASSERT_TRUE(context) << context.error();
            EXPECT_EQ(context->config.plugins["updater"]["endpoints"], nlohmann::ordered_json::array({c.endpoint}));
        } else {
            ASSERT_FALSE(context);
            EXPECT_EQ(context.error(), c.error);
        }
    }
    ScopedEnv const relative("ZANDREL_UPDATER_ENDPOINT", "updates/latest.json");
    auto context = app::build_context(std::make_unique<RecordingAssets>());
    ASSERT_FALSE(context);
    EXPECT_TRUE(context.error().starts_with("invalid updater endpoint updates/latest.json: ")) << context.error();
}

TEST(UpdaterSettings, BuiltInPubkeyIsAMinisignPublicKey) {
    std::string_view const encoded = app::default_update_pubkey;
    ASSERT_EQ(encoded.size(), 152u);
    auto text = util::base64_decode(encoded);
    ASSERT_TRUE(text) << text.error();

    std::string const prefix = "untrusted comment: minisign public key ";
    ASSERT_TRUE(text->starts_with(prefix));
    auto const newline = text->find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::string const key_id = text->substr(prefix.size(), newline - prefix.size());
    ASSERT_EQ(key_id.size(), 16u);
    EXPECT_EQ(key_id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    ASSERT_TRUE(text->ends_with("\n"));
    std::string const key_line = text->substr(newline + 1, text->size() - newline - 2);
    EXPECT_EQ(key_line.find('\n'), std::string::npos) << "exactly two lines";
    auto key = util::base64_decode(key_line);
    ASSERT_TRUE(key) << key.error();
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ(key->substr(0, 2), "Ed");
    // The comment names the id stored little-endian in the key.
    std::string id_bytes = key->substr(2, 8);
    std::reverse(id_bytes.begin(), id_bytes.end());
    std::string id_hex = util::hex_encode(id_bytes);
    std::transform(id_hex.begin(), id_hex.end(), id_hex.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(id_hex, key_id);
}

}  // namespace
