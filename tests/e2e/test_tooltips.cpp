// Tooltips of icon-only controls in the real window, with the real pointer:
// the rail's tooltip shows beside the button the pointer rests on, and after a
// click nothing of it stays on the screen; the in-app browser's tooltips keep
// out of its native page, which would cover them. This desktop has no compositing
// manager: there, what a closing popup window uncovers shows the window's
// background until the web view draws it again.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <fstream>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::OfflineServices;
using e2e::SecretService;

namespace fs = std::filesystem;

TEST(Tooltips, ARailButtonsTooltipShowsBesideItAndNothingOfItStaysAfterAClick) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    DesktopApp app(desktop, services.settings());
    e2e::sign_in_by_clicking(app);
    std::string refusal;
    ASSERT_TRUE(e2e::dismiss_setup_dialog(app, &refusal)) << refusal;
    auto [left, top] = desktop.x().position(app.main_window());

    auto centre_of = [&](std::string const& label, std::string const& scope = "nav[aria-label=Primary]") {
        auto r = app.page().run(
            "const r = document.querySelector(`${arguments[1]} button[aria-label='${arguments[0]}']`)"
            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
            Json::array({label, scope}));
        return std::pair{int(r[0].get<double>()), int(r[1].get<double>())};
    };
    auto tooltip = [&] {
        return app.page().run(R"(
            const tip = document.querySelector('[role=tooltip]');
            if (!tip) return null;
            const r = tip.getBoundingClientRect();
            return { text: tip.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        )");
    };
    auto rest_on = [&](std::string const& label, std::string const& scope = "nav[aria-label=Primary]") {
        auto [x, y] = centre_of(label, scope);
        // Two moves, so the page sees the pointer arrive over the button.
        desktop.x().move_pointer(left + x - 2, top + y - 2);
        desktop.x().move_pointer(left + x, top + y);
        Json shown;
        bool showed = eventually([&] {
            shown = tooltip();
            return shown.is_object() && shown["text"] == label;
        });
        return std::pair{showed, shown};
    };
    // The window as the X server holds it, once `area` shows what the page drew there: the
    // page's own picture leaves out the platform's popups and whatever they left behind.
    auto screen_as_drawn = [&](std::string const& name, e2e::Area area) {
        auto screen = fs::path("tooltips") / (name + ".png");
        auto drawn = fs::path(ZANDREL_E2E_ARTIFACTS) / "tooltips" / (name + "-page.png");
        fs::path taken;
        bool same = eventually(
            [&] {
                taken = e2e::keep_screen_picture(desktop, screen, std::chrono::seconds(1),
                                                 std::to_string(app.main_window()));
                std::ofstream(drawn, std::ios::binary) << app.page().screenshot();
                return e2e::differing_share(taken, drawn, area) < 0.001;
            },
            std::chrono::seconds(60));
        return std::pair{same, taken};
    };

    auto [showed, discover] = rest_on("Discover");
    ASSERT_TRUE(showed) << discover.dump();
    auto [x, y] = centre_of("Discover");
    EXPECT_GT(discover["left"].get<double>(), x) << "beside the rail button, to its right: " << discover.dump();
    EXPECT_LT(discover["top"].get<double>(), y);
    EXPECT_GT(discover["bottom"].get<double>(), y);
    // The rail and what lies beside it, from above this button to well below the next one.
    e2e::Area const around{0, int(discover["top"].get<double>()) - 40, 400, 200};
    auto [first_drawn, first] = screen_as_drawn("01-discover-tooltip", around);
    EXPECT_TRUE(first_drawn) << "the screen never showed what the page drew; see " << first;

    desktop.x().button(true);
    desktop.x().button(false);
    ASSERT_TRUE(eventually([&] { return tooltip().is_null(); })) << tooltip().dump();
    ASSERT_TRUE(eventually([&] {
        return app.page().run(
                   "return document.querySelector('button[aria-label=Discover]')"
                   ".getAttribute('aria-current');") == "page";
    }));
    auto [next_showed, pipeline] = rest_on("Pipeline");
    ASSERT_TRUE(next_showed) << pipeline.dump();
    auto [clean, after] = screen_as_drawn("02-after-click-next-tooltip", around);
    EXPECT_TRUE(clean) << "something stays on the screen that the page did not draw; see " << after;

    // The browser, opened from the title bar with the pointer: the tooltips of its header and
    // toolbar stay above its page, where the native tab lies over everything the page draws.
    auto [tx, ty] = centre_of("Toggle in-app browser", "header");
    desktop.x().move_pointer(left + tx, top + ty);
    desktop.x().button(true);
    desktop.x().button(false);
    std::string const panel = "aside[aria-label='In-app browser']";
    ASSERT_TRUE(eventually([&] {
        return app.page().run("return document.querySelector(\"[data-testid=browser-page-area]\") !== null;") == true;
    }));
    auto page_top = app.page()
                        .run(
                            "return document.querySelector('[data-testid=browser-page-area]')"
                            ".getBoundingClientRect().top;")
                        .get<double>();
    auto panel_left =
        app.page()
            .run("return document.querySelector(arguments[0]).getBoundingClientRect().left;", Json::array({panel}))
            .get<double>();
    int picture = 3;
    for (std::string label : {"Close browser", "Reload"}) {
        auto [shows, tip] = rest_on(label, panel);
        ASSERT_TRUE(shows) << label << ": " << tip.dump();
        EXPECT_LE(tip["bottom"].get<double>(), page_top) << label << " lies over the page: " << tip.dump();
        auto name = "0" + std::to_string(picture++) + "-browser-" + (label == "Reload" ? "reload" : "close");
        e2e::Area const header{int(panel_left), 0,
                               int(app.page().run("return window.innerWidth;").get<double>()) - int(panel_left),
                               int(page_top)};
        auto [as_drawn, taken] = screen_as_drawn(name, header);
        EXPECT_TRUE(as_drawn) << "the screen never showed what the page drew; see " << taken;
    }
}
