// The browser panel in the real application, used as a person would: a built
// demo opened from the Showcase in an in-app tab, a link followed inside the
// demo, the panel's Back button, and the native tab menu clicked with the
// pointer to add a tab and to switch back.

#include "e2e/browser_events.hpp"
#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::Environment;
using e2e::eventually;
using e2e::Json;
using e2e::OfflineServices;
using e2e::SecretService;

namespace {

namespace fs = std::filesystem;

void write_file(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The offline mode's home, whose data engine holds one prospect with a built
// demo of two linked pages, and whose app-owned Node.js is the project's own,
// so that the working set loads as on a set-up machine.
class DemoHome {
public:
    explicit DemoHome(Desktop& desktop) : services_(desktop) {
        auto site = services_.data() / "sites" / slug;
        write_file(
            site / "index.html",
            "<!doctype html><title>Harbour Bakery</title>"
            "<body style=\"margin:0;background:#fde68a;font:28px sans-serif;color:#78350f\">"
            "<a href=\"about.html\" style=\"position:fixed;inset:0;padding:40px;color:inherit\">"
            "<h1>Harbour Bakery</h1><p>Fresh bread by the harbour since 1921.</p><p>About us &rarr;</p></a></body>");
        write_file(site / "about.html",
                   "<!doctype html><title>About</title><body style=\"background:#a7f3d0;font:28px sans-serif\">"
                   "<h1>Baked since 1921</h1><a href=\"./\">Home</a></body>");
        auto preview = site / "preview.png";
        auto drawn = "convert -size 640x400 xc:#fde68a " + preview.string();
        if (std::system(drawn.c_str()) != 0) throw std::runtime_error("could not draw the preview: " + drawn);

        auto node_folder = services_.app_data() / "toolchain/node" /
                           ("node-v" + services_.settings().at("ZDR_NODE_VERSION") + "-linux-x64") / "bin";
        fs::create_directories(node_folder);
        fs::create_symlink(e2e::node_program(), node_folder / "node");

        auto log = services_.data() / "seed.log";
        auto seed = e2e::ChildProcess::start(e2e::node_program().string(),
                                             {"--experimental-strip-types", "--no-warnings",
                                              (fs::path(ZANDREL_SOURCE_DIR) / "tests/e2e/seed-demo.mts").string(),
                                              (services_.app_data() / "zandrel.sqlite").string(), "Harbour Bakery",
                                              slug, site.string(), preview.string()},
                                             desktop.environment(), std::nullopt, log.string());
        if (seed.wait(std::chrono::minutes(2)) != 0)
            throw std::runtime_error("the demo could not be registered; see " + log.string());
    }

    [[nodiscard]] Environment const& settings() const { return services_.settings(); }
    // Builds started from here wait, as in the offline mode, until the returned file appears.
    [[nodiscard]] fs::path hold_builds() const { return services_.hold_builds(); }

    static constexpr char slug[] = "harbour-bakery";

private:
    OfflineServices services_;
};

// The panel as the page shows it.
Json panel(DesktopApp& app) {
    return app.page().run(R"(
        const panel = document.querySelector('aside[aria-label="In-app browser"]');
        if (!panel) return null;
        const box = (element) => {
          const r = element.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
        };
        const address = panel.querySelector('input[aria-label="Address bar — enter a URL"]');
        const tabs = panel.querySelector('button[aria-label="Tabs"]');
        return {
          address: address.value,
          tabs: tabs.innerText.trim(),
          menuOpen: tabs.getAttribute("aria-expanded") === "true",
          tabsButton: box(tabs),
          pageArea: box(panel.querySelector('[data-testid="browser-page-area"]')),
          window: { width: window.innerWidth, height: window.innerHeight },
        };
    )");
}

// The demo's first page fills its tab with this colour.
constexpr char demo_colour[] = "#fde68a";

std::size_t count_events(DesktopApp& app, Json const& event) {
    std::size_t count = 0;
    for (auto const& each : e2e::browser_events(app))
        if (each == event) ++count;
    return count;
}

// Where the native tab menu lies for `tabs` tabs under the Tabs button, as the panel places it.
struct MenuBox {
    double x, y;
};
MenuBox menu_box(Json const& shown, int tabs) {
    double window_width = shown["window"]["width"], window_height = shown["window"]["height"];
    double width = std::min(256.0, window_width - 16);
    double height = std::min({220.0, 16.0 + 34.0 * tabs + 41.0, window_height - 16});
    double x =
        std::clamp(shown["tabsButton"]["right"].get<double>() - width, 8.0, std::max(8.0, window_width - width - 8));
    double y =
        std::clamp(shown["tabsButton"]["bottom"].get<double>() + 6, 8.0, std::max(8.0, window_height - height - 8));
    return {x, y};
}

// The menu page: a 1-pixel border and 6 pixels of padding, rows of 34 pixels,
// then the "New tab" button 5 pixels below them, 36 pixels high.
constexpr double menu_inset = 7;
constexpr double row_height = 34;

}  // namespace

TEST(BrowserPanel, AUserOpensABuiltDemoFollowsALinkGoesBackAndSwitchesTabsThroughTheMenu) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    DemoHome home(desktop);
    DesktopApp app(desktop, home.settings());
    e2e::sign_in_by_clicking(app);
    e2e::record_browser_events(app);
    auto [left, top] = desktop.x().position(app.main_window());
    auto point_at = [&](double x, double y) {
        desktop.x().move_pointer(left + int(x), top + int(y));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    auto click = [&] {
        desktop.x().button(true);
        desktop.x().button(false);
    };
    auto navigated = [](std::string const& id, std::string const& to) {
        return Json{{"event", "browser:navigated"}, {"payload", {{"id", id}, {"url", to}}}};
    };
    auto menu_action = [](std::string const& action, std::string const& id) {
        return Json{{"event", "browser:tab-menu"}, {"payload", {{"action", action}, {"id", id}}}};
    };

    // The Showcase lists the demo; its picture opens the site in the panel.
    std::string last_refusal;
    auto click_when_there = [&](std::string const& path) {
        return e2e::click_when_clickable(app, path, &last_refusal);
    };
    // The fresh home's setup dialog (its builders still to connect) is put aside first.
    ASSERT_TRUE(e2e::dismiss_setup_dialog(app, &last_refusal)) << last_refusal;
    ASSERT_TRUE(click_when_there("//nav[@aria-label='Primary']//button[@aria-label='Showcase']")) << last_refusal;
    ASSERT_TRUE(click_when_there("//button[@title='Open built site']")) << last_refusal << "; see " << app.log();

    Json shown;
    ASSERT_TRUE(eventually([&] {
        shown = panel(app);
        return shown.is_object() && shown["address"].get<std::string>().ends_with("/sites/harbour-bakery/");
    })) << shown.dump();
    auto demo = shown["address"].get<std::string>();
    EXPECT_TRUE(demo.starts_with("http://127.0.0.1:")) << demo;
    EXPECT_EQ(shown["tabs"], "1/1");
    ASSERT_TRUE(eventually([&] { return count_events(app, navigated("t1", demo)) > 0; }))
        << "the tab never showed the demo";

    // The user clicks the demo's link (it covers the page) in the native tab.
    auto const& area = shown["pageArea"];
    double page_x = area["left"].get<double>() + 6 + (area["width"].get<double>() - 6) / 2;
    double page_y = area["top"].get<double>() + area["height"].get<double>() / 2;
    ASSERT_TRUE(eventually([&] {
        point_at(page_x, page_y);
        click();
        return eventually([&] { return panel(app)["address"] == demo + "about.html"; }, std::chrono::seconds(3));
    })) << panel(app).dump()
        << "; see " << app.log();

    // The panel's Back button returns the tab to the demo's first page.
    app.page().click(app.page().find_element("//aside//button[@aria-label='Back']"));
    ASSERT_TRUE(eventually([&] { return panel(app)["address"] == demo; })) << panel(app).dump();
    EXPECT_GE(count_events(app, navigated("t1", demo)), 2u);

    // The Tabs button opens the native menu; once its page follows the
    // pointer (a row reports "preview"), its "New tab" button adds a tab.
    auto open_menu_and_point_at_first_row = [&](int tabs) {
        app.page().click(app.page().find_element("//aside//button[@aria-label='Tabs']"));
        auto open = panel(app);
        EXPECT_TRUE(open["menuOpen"].get<bool>());
        auto box = menu_box(open, tabs);
        auto previews = count_events(app, menu_action("preview", "t1"));
        EXPECT_TRUE(eventually([&] {
            point_at(box.x + 100, box.y + menu_inset + row_height * 2.5);
            point_at(box.x + 100, box.y + menu_inset + row_height / 2);
            return eventually([&] { return count_events(app, menu_action("preview", "t1")) > previews; },
                              std::chrono::seconds(2));
        })) << "the menu page never answered the pointer";
        return box;
    };
    auto box = open_menu_and_point_at_first_row(1);
    point_at(box.x + 100, box.y + menu_inset + row_height + 5 + 18);
    click();
    ASSERT_TRUE(eventually([&] { return panel(app)["tabs"] == "2/2"; })) << panel(app).dump();
    EXPECT_FALSE(panel(app)["menuOpen"].get<bool>());
    EXPECT_EQ(panel(app)["address"], "about:blank");

    // The menu again, now with two rows: choosing the first switches back to the demo.
    box = open_menu_and_point_at_first_row(2);
    click();
    ASSERT_TRUE(eventually([&] { return panel(app)["tabs"] == "1/2"; })) << panel(app).dump();
    EXPECT_EQ(panel(app)["address"], demo);
    EXPECT_FALSE(panel(app)["menuOpen"].get<bool>());
    EXPECT_EQ(count_events(app, menu_action("select", "t1")), 1u);

    e2e::keep_screen_picture(desktop, "browser-panel-demo.png", std::chrono::seconds(2));
}

// A person's walk from the Showcase's demo to the two confirmations, answered
// with the real pointer at the buttons' places on the screen: each dialog is
// drawn whole over the browser's native tab, and the tab is back where it was
// as soon as the dialog closes.
TEST(BrowserPanel, ConfirmationsShowWholeOverTheOpenTabWhichComesBackWhereItWasWhenAnswered) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    DemoHome home(desktop);
    (void)home.hold_builds();
    DesktopApp app(desktop, home.settings());
    e2e::sign_in_by_clicking(app);
    auto [left, top] = desktop.x().position(app.main_window());
    std::string refusal;
    auto click_when_there = [&](std::string const& path) { return e2e::click_when_clickable(app, path, &refusal); };
    ASSERT_TRUE(e2e::dismiss_setup_dialog(app, &refusal)) << refusal;

    // The demo opens from the Showcase in the panel's tab.
    ASSERT_TRUE(click_when_there("//nav[@aria-label='Primary']//button[@aria-label='Showcase']")) << refusal;
    ASSERT_TRUE(click_when_there("//button[@title='Open built site']")) << refusal << "; see " << app.log();
    Json shown;
    ASSERT_TRUE(eventually([&] {
        shown = panel(app);
        return shown.is_object() && shown["address"].get<std::string>().ends_with("/sites/harbour-bakery/");
    })) << shown.dump();
    // The panel is made narrower from its edge with the keyboard (three steps of 64 with Shift),
    // so that the Showcase keeps its full cards, with their Deploy button, beside it.
    double const wide = shown["pageArea"]["width"];
    app.page().type(app.page().find_element("//div[@role='separator'][@aria-label='Resize browser panel']"),
                    "\uE008\uE014\uE014\uE014");
    ASSERT_TRUE(eventually([&] {
        shown = panel(app);
        return shown["pageArea"]["width"] == wide - 3 * 64;
    })) << shown.dump();
    auto const& area = shown["pageArea"];
    using Box = e2e::Area;
    Box const tab{int(area["left"].get<double>()) + 6, int(area["top"].get<double>()),
                  int(area["width"].get<double>()) - 6, int(area["height"].get<double>())};

    auto demo_share = [](fs::path const& taken, Box box) { return e2e::colour_share(taken, box, demo_colour); };
    // The window's picture as the X server holds it, numbered in the order of the walk, beside
    // the page's own picture of the same moment (which leaves the native tab out), once `holds`
    // is true of the two, however long a busy machine takes to draw.
    int pictures = 0;
    using Holds = std::function<bool(fs::path const& screen, fs::path const& page)>;
    auto picture_when = [&](std::string const& name, Holds const& holds) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++pictures);
        auto file = fs::path("dialogs-over-browser") / (number + name + ".png");
        auto page = fs::path(ZANDREL_E2E_ARTIFACTS) / "dialogs-over-browser" / (number + name + "-page.png");
        fs::path taken;
        bool held = eventually(
            [&] {
                taken =
                    e2e::keep_screen_picture(desktop, file, std::chrono::seconds(1), std::to_string(app.main_window()));
                std::ofstream(page, std::ios::binary) << app.page().screenshot();
                return holds(taken, page);
            },
            std::chrono::seconds(90));
        return std::pair{held, taken};
    };
    // The page beside the panel's page area: there the screen shows what the page drew.
    Box const beside_tab{0, 0, tab.x - 6, int(shown["window"]["height"].get<double>())};
    auto [tab_drawn, first] = picture_when("demo-in-tab", [&](fs::path const& screen, fs::path const& page) {
        return demo_share(screen, tab) > 0.5 && e2e::differing_share(screen, page, beside_tab) < 0.01;
    });
    ASSERT_TRUE(tab_drawn) << "the demo never showed in its tab; see " << first;
    double const tab_share = demo_share(first, tab);

    auto box_of = [&](std::string const& selector) {
        auto r = app.page().run(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];",
            Json::array({selector}));
        return Box{int(r[0].get<double>()), int(r[1].get<double>()), int(r[2].get<double>()), int(r[3].get<double>())};
    };
    auto click_on_screen = [&](Box box) {
        desktop.x().move_pointer(left + box.x + box.width / 2, top + box.y + box.height / 2);
        desktop.x().button(true);
        desktop.x().button(false);
    };
    auto dialog_open = [&] {
        return app.page().run("return document.querySelector('[role=dialog]') !== null;") == true;
    };

    // Opens a confirmation, checks it is drawn whole with the tab out of its way, answers it with
    // the pointer on its first (Cancel) or last (confirm) button, and checks the tab is back as it was.
    auto answer = [&](std::string const& name, std::string const& opener, std::string const& title, bool confirm) {
        ASSERT_TRUE(click_when_there(opener)) << refusal << "; see " << app.log();
        ASSERT_TRUE(eventually([&] { return e2e::text_of(app.page(), "[role=dialog] h2").value_or("") == title; }))
            << e2e::page_text(app.page());
        auto panel_box = box_of("[role=dialog] .ck-popover");
        // The whole dialog is on the screen as the page drew it, and nothing of the tab is left.
        auto [whole, open] = picture_when(name + "-dialog", [&](fs::path const& screen, fs::path const& page) {
            return demo_share(screen, tab) == 0 && e2e::differing_share(screen, page, panel_box) < 0.01;
        });
        EXPECT_TRUE(whole) << "the dialog was not shown whole; see " << open;
        auto button = box_of(std::string("[role=dialog] .ck-popover .justify-end button:") +
                             (confirm ? "last-child" : "first-child"));
        click_on_screen(button);
        ASSERT_TRUE(eventually([&] { return !dialog_open(); }, std::chrono::seconds(120)))
            << "the dialog stayed open; see " << app.log();
        auto [back, after] = picture_when(name + (confirm ? "-confirmed" : "-cancelled"),
                                          [&](fs::path const& screen, fs::path const& page) {
                                              return std::abs(demo_share(screen, tab) - tab_share) < 0.01 &&
                                                     e2e::differing_share(screen, page, beside_tab) < 0.01;
                                          });
        EXPECT_TRUE(back) << "the tab did not come back as it was; see " << after;
        EXPECT_EQ(panel(app)["address"], shown["address"]);
    };

    std::string const deploy =
        "//article[.//h3[normalize-space(.)='Harbour Bakery']]//button[normalize-space(.)='Deploy']";
    answer("publish", deploy, "Publish this site?", false);
    answer("publish", deploy, "Publish this site?", true);
    EXPECT_TRUE(eventually([&] { return e2e::page_text(app.page()).find("Open live link") != std::string::npos; },
                           std::chrono::seconds(120)))
        << e2e::page_text(app.page()) << "; see " << app.log();

    ASSERT_TRUE(click_when_there("//nav[@aria-label='Primary']//button[@aria-label='Build Studio']")) << refusal;
    std::string const launch = "//section[@aria-label='Launch builds']";
    ASSERT_TRUE(click_when_there(launch + "//button[starts-with(normalize-space(.), 'Regenerate (')]")) << refusal;
    ASSERT_TRUE(click_when_there(launch + "//label[.//span[normalize-space(.)='Harbour Bakery']]")) << refusal;
    // Cancelling keeps the row ticked for the second answer.
    std::string const regenerate = launch + "/button[normalize-space(.)='Regenerate 1 site' and not(@disabled)]";
    answer("regenerate", regenerate, "Regenerate this website?", false);
    answer("regenerate", regenerate, "Regenerate this website?", true);
}
