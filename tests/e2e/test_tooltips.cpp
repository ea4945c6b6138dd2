// Tooltips of icon-only controls in the real window, with the real pointer:
// the rail's tooltip shows beside the button the pointer rests on, and after a
// click nothing of it stays on the screen (this desktop has no compositing
// manager, where an unpainted rectangle would show the window's background).

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::OfflineServices;
using e2e::SecretService;

namespace {

namespace fs = std::filesystem;

// The window's own background, which the X server paints into an area a
// closing popup leaves until the application draws it again.
constexpr char window_background[] = "#f6f5f4";

}  // namespace

TEST(Tooltips, ARailButtonsTooltipShowsBesideItAndNothingOfItStaysAfterAClick) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    DesktopApp app(desktop, services.settings());
    e2e::sign_in_by_clicking(app);
    std::string refusal;
    ASSERT_TRUE(e2e::dismiss_setup_dialog(app, &refusal)) << refusal;
    auto [left, top] = desktop.x().position(app.main_window());

    auto centre_of = [&](std::string const& label) {
        auto r = app.page().run(
            "const r = document.querySelector(`nav[aria-label=Primary] button[aria-label='${arguments[0]}']`)"
            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
            Json::array({label}));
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
    auto rest_on = [&](std::string const& label) {
        auto [x, y] = centre_of(label);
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

    auto [showed, discover] = rest_on("Discover");
    ASSERT_TRUE(showed) << discover.dump();
    auto [x, y] = centre_of("Discover");
    EXPECT_GT(discover["left"].get<double>(), x) << "beside the rail button, to its right: " << discover.dump();
    EXPECT_LT(discover["top"].get<double>(), y);
    EXPECT_GT(discover["bottom"].get<double>(), y);
    e2e::keep_screen_picture(desktop, "tooltips/01-discover-tooltip.png", std::chrono::seconds(1),
                             std::to_string(app.main_window()));

    desktop.x().button(true);
    desktop.x().button(false);
    ASSERT_TRUE(eventually([&] { return tooltip().is_null(); })) << tooltip().dump();
    ASSERT_TRUE(eventually([&] {
        return app.page().run("return document.querySelector('button[aria-label=Discover]')"
                              ".getAttribute('aria-current');") == "page";
    }));
    auto [next_showed, pipeline] = rest_on("Pipeline");
    ASSERT_TRUE(next_showed) << pipeline.dump();

    // Nothing of the first tooltip is left, over the next icon or beside it, once the screen has settled.
    auto after = e2e::keep_screen_picture(desktop, "tooltips/02-after-click-next-tooltip.png", std::chrono::seconds(2),
                                          std::to_string(app.main_window()));
    int const area_top = int(discover["top"].get<double>()) - 40;
    int const area_bottom = int(pipeline["bottom"].get<double>()) + 60;
    EXPECT_EQ(e2e::colour_share(after, 0, area_top, 400, area_bottom - area_top, window_background), 0)
        << "an unpainted rectangle stays where the tooltip was; see " << after;
}
