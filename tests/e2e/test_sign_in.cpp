// Signing in to the real application on a private desktop, against the offline
// mode's stand-ins: the page's sign-in screen, the system opener following the
// identity provider's redirects as a browser would, the refresh token kept in
// the desktop's Secret Service, and the frame that takes the sign-in screen's
// place.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::Environment;
using e2e::eventually;
using e2e::Json;
using e2e::screen;
using e2e::SecretService;
using e2e::shows_frame;
using e2e::sign_in_by_clicking;

namespace {

// The offline mode's stand-ins; the system opener notes every address it follows.
class SignInServices {
public:
    explicit SignInServices(Desktop& desktop) : services_(desktop), opener_log_(services_.data() / "opener.log") {}

    [[nodiscard]] Json stats() const {
        auto answer = e2e::http_request("GET", url() + "/admin/stats");
        if (answer.status != 200) throw std::runtime_error("the stand-in identity provider gave no stats");
        return answer.body;
    }

    [[nodiscard]] Environment settings() const {
        auto settings = services_.settings();
        settings["FAKE_OPENER_LOG"] = opener_log_.string();
        return settings;
    }

    // Every address the opener was given.
    [[nodiscard]] std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(opener_log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    [[nodiscard]] std::string const& url() const { return services_.url("identity"); }

private:
    e2e::OfflineServices services_;
    std::filesystem::path opener_log_;
};

// The PNG signature at the start of a file.
bool is_png(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    char header[8] = {};
    in.read(header, sizeof header);
    return in.gcount() == 8 && std::string(header, 8) == "\x89PNG\r\n\x1a\n";
}

}  // namespace

TEST(SignIn, TheUserSignsInInTheBrowserAndTheFrameReplacesTheSignInScreen) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    SignInServices provider(desktop);
    DesktopApp app(desktop, provider.settings());

    sign_in_by_clicking(app);
    auto shown = screen(app);
    EXPECT_NE(shown["appBar"].get<std::string>().find("ada@example.test"), std::string::npos) << shown.dump();
    EXPECT_FALSE(shown["signInText"].get<bool>()) << "the sign-in screen has gone";
    EXPECT_FALSE(shown["signInButton"].get<bool>());

    auto stats = provider.stats();
    EXPECT_EQ(stats["authorize"], 1) << stats.dump();
    EXPECT_EQ(stats["codeExchanges"], 1) << stats.dump();
    EXPECT_EQ(stats["refused"], Json::array()) << stats.dump();
    auto opened = provider.opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(provider.url() + "/oauth/authorize?")) << opened[0];

    // The working set cannot load without the app-owned Node; the screenshot
    // waits for that answer so that it shows the settled frame.
    (void)eventually([&] { return screen(app)["alert"].is_string(); });
    auto folder = std::filesystem::path(ZANDREL_E2E_ARTIFACTS);
    std::filesystem::create_directories(folder);
    auto picture = folder / "frame.png";
    std::filesystem::remove(picture);
    // The web process's own rendering of the window's content: the whole
    // window is the web view. An X capture (import -window) of it shows only
    // the window's background on Xvfb in WebKit's compositing mode.
    {
        std::ofstream out(picture, std::ios::binary);
        out << app.page().screenshot();
    }
    ASSERT_TRUE(is_png(picture)) << picture;
    auto page_size = app.page().run("return [window.innerWidth, window.innerHeight];");
    EXPECT_EQ(e2e::png_size(picture), (std::pair<int, int>(page_size[0], page_size[1])))
        << "the picture is the whole page";
    std::cout << "screenshot of the signed-in window: " << picture.string() << std::endl;
}

TEST(SignIn, TheNextStartSignsInWithTheStoredRefreshToken) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    SignInServices provider(desktop);
    {
        DesktopApp first(desktop, provider.settings());
        sign_in_by_clicking(first);
    }
    auto before = provider.stats();

    DesktopApp second(desktop, provider.settings());
    ASSERT_TRUE(eventually([&] { return shows_frame(screen(second)); }, std::chrono::seconds(60)))
        << screen(second).dump() << "; see " << second.log();
    auto shown = screen(second);
    EXPECT_NE(shown["appBar"].get<std::string>().find("ada@example.test"), std::string::npos) << shown.dump();
    EXPECT_FALSE(shown["signInText"].get<bool>());

    auto stats = provider.stats();
    EXPECT_EQ(stats["authorize"], before["authorize"]) << "no second trip through the browser";
    EXPECT_EQ(stats["codeExchanges"], before["codeExchanges"]);
    EXPECT_GT(stats["refreshes"].get<int>(), before["refreshes"].get<int>()) << stats.dump();
    EXPECT_EQ(stats["reusedRefreshTokens"], 0) << stats.dump();
    EXPECT_EQ(provider.opened().size(), 1u);
}
