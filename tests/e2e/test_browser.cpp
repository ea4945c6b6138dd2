// The in-app browser in the real application on a private desktop: demo
// pages from the preview server in native tab views, their navigations, the
// tab menu as a view of its own clicked by the pointer, and the main view
// that never leaves the application's pages.

#include "e2e/browser_events.hpp"
#include "e2e/desktop.hpp"
#include "e2e/outside_page.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

using e2e::browser_events;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::record_browser_events;

namespace {

namespace fs = std::filesystem;

void write_file(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A built demo of two pages that link to each other.
fs::path write_demo(fs::path const& folder) {
    write_file(folder / "index.html",
               "<!doctype html><title>Harbour Bakery</title><body style=\"background:#fde68a;font:32px sans-serif\">"
               "<h1>Harbour Bakery</h1><a href=\"about.html\" style=\"position:fixed;inset:0\">About us</a></body>");
    write_file(folder / "about.html",
               "<!doctype html><title>About</title><body style=\"background:#a7f3d0;font:32px sans-serif\">"
               "<h1>Baked since 1921</h1><a href=\"./\">Home</a></body>");
    return folder;
}

bool heard(DesktopApp& app, Json const& event) {
    for (auto const& each : browser_events(app))
        if (each == event) return true;
    return false;
}

// A page whose script reports back to its own site what it finds: whether the
// application's page-side interface or its command channel reached it, and
// whether it stays after trying to open a local file.
constexpr char probe_page[] = R"(<!doctype html><title>Probe</title><body style="background:#bfdbfe">
<script>
  const report = (what) => { new Image().src = "/report?" + what; };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
  report("interface=" + typeof window.__ZANDREL__ + "&channel=" + (channel ? "yes" : "no"));
  setTimeout(() => { window.location.href = "file:///etc/hostname"; }, 100);
  setTimeout(() => report("stayed"), 1500);
</script></body>)";

Json ok(Json const& answer) {
    if (answer["ok"] != true) throw std::runtime_error("command failed: " + answer.dump());
    return answer["value"];
}

}  // namespace

TEST(Browser, NativeTabsShowDemoPagesNavigateGoBackAndTheMenuReportsClicks) {
    auto& desktop = Desktop::shared();
    auto site = write_demo(desktop.root() / "browser-sites/harbour-bakery");
    DesktopApp app(desktop, {{"ZANDREL_REPO_DIR", ZANDREL_SOURCE_DIR}});
    record_browser_events(app);
    auto [left, top] = desktop.x().position(app.main_window());
    auto click = [&](int x, int y) {
        desktop.x().move_pointer(left + x, top + y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.x().button(true);
        desktop.x().button(false);
    };
    auto navigated = [&](std::string const& to) {
        return Json{{"event", "browser:navigated"}, {"payload", {{"id", "t1"}, {"url", to}}}};
    };
    auto last_event = [&] {
        auto events = browser_events(app);
        return events.empty() ? Json() : events.back();
    };

    auto url =
        ok(app.invoke("demo_url", {{"slug", "harbour-bakery"}, {"staticPath", site.string()}})).get<std::string>();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    ok(app.invoke("browser_create_tab",
                  {{"id", "t1"}, {"url", url}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    ASSERT_TRUE(eventually([&] { return heard(app, navigated(url)); })) << browser_events(app).dump();

    // The user follows the page's link (it covers the page) once the page is there.
    ASSERT_TRUE(eventually([&] {
        click(900, 400);
        return eventually([&] { return heard(app, navigated(url + "about.html")); }, std::chrono::seconds(2));
    })) << browser_events(app).dump()
        << "; see " << app.log();

    // The address changes as a load starts, before the history moves: until it has, there is
    // nowhere to go and the view stays, so each step is asked again until it is heard (a second
    // ask once it has moved finds nothing further that way).
    auto step = [&](std::string const& command, std::string const& to) {
        return eventually(
            [&] {
                ok(app.invoke(command, {{"id", "t1"}}));
                return eventually([&] { return last_event() == navigated(to); }, std::chrono::seconds(2));
            },
            std::chrono::seconds(60));
    };
    EXPECT_TRUE(step("browser_back_tab", url)) << browser_events(app).dump();
    EXPECT_TRUE(step("browser_forward_tab", url + "about.html")) << browser_events(app).dump();

    // The tab menu over the tab; a click on its first row picks that tab.
    ok(app.invoke("browser_create_tab",
                  {{"id", "t2"}, {"url", "about:blank"}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    Json items = Json::array({{{"id", "t1"}, {"title", "Harbour Bakery"}, {"ordinal", 1}, {"active", false}},
                              {{"id", "t2"}, {"title", "New tab"}, {"ordinal", 2}, {"active", true}}});
    ok(app.invoke("browser_show_tab_menu",
                  {{"x", 1000}, {"y", 110}, {"width", 256}, {"height", 125}, {"items", items}}));
    // The pointer comes onto the first row (again, until the menu's page is there to see it)...
    Json preview{{"event", "browser:tab-menu"}, {"payload", {{"action", "preview"}, {"id", "t1"}}}};
    auto row_x = left + 1000 + 100, row_y = top + 110 + 7 + 17;
    EXPECT_TRUE(eventually([&] {
        desktop.x().move_pointer(left + 200, top + 700);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.x().move_pointer(row_x, row_y);
        return eventually([&] { return heard(app, preview); }, std::chrono::seconds(2));
    })) << browser_events(app).dump();
    // ...and clicks it.
    Json select{{"event", "browser:tab-menu"}, {"payload", {{"action", "select"}, {"id", "t1"}}}};
    desktop.x().button(true);
    desktop.x().button(false);
    EXPECT_TRUE(eventually([&] { return heard(app, select); })) << browser_events(app).dump();

    // Choosing the row shows that tab and hides the other; the menu closes.
    ok(app.invoke("browser_hide_tab_menu"));
    ok(app.invoke("browser_activate_tab", {{"id", "t1"}, {"x", 600}, {"y", 100}, {"width", 600}, {"height", 600}}));
    e2e::keep_screen_picture(desktop, "browser-native-tab.png", std::chrono::seconds(2));
}

TEST(Browser, ATabsPageGetsNoCommandChannelAndOpensNoLocalFile) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    e2e::OutsidePage site(probe_page, "/probe");
    ok(app.invoke("browser_create_tab",
                  {{"id", "t1"}, {"url", site.url()}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    auto reported = [&](std::string const& target) {
        auto targets = site.targets();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
    };
    EXPECT_TRUE(eventually([&] { return reported("/report?interface=undefined&channel=no"); }))
        << testing::PrintToString(site.targets());
    EXPECT_TRUE(eventually([&] { return reported("/report?stayed"); })) << "the page was left for a local file";

    auto refused = app.invoke("browser_navigate_tab", {{"id", "t1"}, {"url", "file:///etc/hostname"}});
    EXPECT_EQ(refused["value"], R"(refused to open url with unexpected scheme: "file:///etc/hostname")");
}
