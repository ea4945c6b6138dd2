// A new user's first start in the real application, offline: signing in, the
// onboarding dialog preparing the app-owned tools from the stand-in downloads,
// the Settings screen showing what was installed, and a builder connected
// through its access card with the stand-in agent's browser sign-in.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"
#include "e2e/x_display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using e2e::button_path;
using e2e::click;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::keep_page_picture;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::wait_for_element;

namespace {

using namespace std::chrono_literals;

// The onboarding steps as the dialog shows them: tool, status and message.
Json onboarding_steps(DesktopApp& app) {
    return app.page().run(R"(
        return [...document.querySelectorAll("[role=dialog] li[data-step]")].map((row) => [
          row.dataset.step, row.dataset.status, row.lastElementChild.innerText.trim()]);
    )");
}

// Whether the dialog soon works on one of its steps.
bool a_step_runs(DesktopApp& app) {
    return eventually(
        [&] {
            for (auto const& step : onboarding_steps(app))
                if (step[1] == "running") return true;
            return false;
        },
        60s);
}

std::string dialog_title(DesktopApp& app) {
    return e2e::text_of(app.page(), "[role=dialog] h2").value_or("");
}

// A tool row of the Settings screen: its label and its version line.
std::string tool_row(DesktopApp& app, std::string const& tool) {
    return e2e::text_of(app.page(), "[data-tool='" + tool + "']").value_or("");
}

// The onboarding dialog's body, which scrolls, as a script expression.
constexpr char const* body_element = R"(document.querySelector("[role=dialog] h2").closest(".overflow-y-auto"))";

// Where an element (a script expression) lies in the window, in whole pixels.
e2e::Area box_of(DesktopApp& app, std::string const& element) {
    auto box = app.page().run("const box = (" + element + R"().getBoundingClientRect();
        return [box.left, box.top, box.width, box.height].map(Math.round);)");
    return {.x = box.at(0), .y = box.at(1), .width = box.at(2), .height = box.at(3)};
}

}  // namespace

TEST(SetupScreens, AFreshStartPreparesTheToolsInTheOnboardingDialogAndSettingsShowsThemAndTheSignedInBuilder) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    DesktopApp app(desktop, services.settings());
    auto& page = app.page();

    e2e::sign_in_by_clicking(app);

    // Nothing is installed in a fresh data folder: the dialog opens by itself
    // and works through the tools one after the other.
    ASSERT_TRUE(a_step_runs(app)) << onboarding_steps(app).dump() << "; see " << app.log();
    EXPECT_EQ(dialog_title(app), "Setting up your account");
    EXPECT_TRUE(page.run("return document.querySelector('[role=dialog] .animate-spin') !== null;") == true)
        << "a long install shows that it is working";
    keep_page_picture(page, "onboarding-installing.png");

    // Every install runs before its own reply; ample room for a busy machine.
    ASSERT_TRUE(eventually(
        [&] {
            auto title = dialog_title(app);
            return title == "Connect your builders" || title == "A little setup is still needed";
        },
        240s))
        << onboarding_steps(app).dump() << "; see " << app.log();
    auto steps = onboarding_steps(app);
    EXPECT_EQ(steps, Json::parse(R"([["node", "done", "Ready"], ["claude", "done", "Ready"],
                                     ["codex", "done", "Ready"], ["ollama", "done", "Ready"]])"))
        << steps.dump();
    EXPECT_EQ(dialog_title(app), "Connect your builders");
    EXPECT_TRUE(wait_for_element(page, "//div[@role='dialog']//div[@data-builder='codex']"))
        << "the dialog offers the builder access cards";
    keep_page_picture(page, "onboarding-ready.png");
    // However short the window, the dialog's body scrolls and its buttons stay
    // whole in view, with nothing over them.
    e2e::at_each_window_size(desktop, app, [&](e2e::WindowSize const& size) {
        auto done = page.run(R"(
            const button = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.innerText.trim() === "Done");
            if (!button) return "no Done button";
            const box = button.getBoundingClientRect();
            if (box.top < 0 || box.bottom > window.innerHeight || box.left < 0 || box.right > window.innerWidth)
              return "Done lies at " + JSON.stringify(box) + " in " + window.innerWidth + "x" + window.innerHeight;
            const under = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            return under && under.closest("button") === button ? "in view" : "Done is covered";
        )");
        EXPECT_EQ(done, "in view") << size.name;
        keep_page_picture(page, "onboarding-ready-" + size.name + ".png");
    });

    click(page, button_path("Done"));
    ASSERT_TRUE(
        eventually([&] { return page.run("return document.querySelector('[role=dialog]') === null;") == true; }));
    EXPECT_EQ(page.run("return localStorage.getItem('zdr:onboarding-prep-dismissed:v3');"), "1");

    click(page, "//nav[@aria-label='Primary']//button[@aria-label='Settings']");
    ASSERT_TRUE(wait_for_element(page, "//*[@data-tool='claude']")) << e2e::page_text(page);
    ASSERT_TRUE(eventually([&] {
        return tool_row(app, "node").find("v22.") != std::string::npos &&
               tool_row(app, "claude").find("2.1.0 (Claude Code)") != std::string::npos;
    })) << tool_row(app, "node")
        << " | " << tool_row(app, "claude");
    // Ollama says "ollama version is 0.12.0"; the row shows the number, as the others do.
    EXPECT_TRUE(eventually([&] {
        auto row = tool_row(app, "ollama");
        return row.find("0.12.0") != std::string::npos && row.find("version") == std::string::npos;
    })) << tool_row(app, "ollama");
    EXPECT_EQ(page.run("return document.querySelector(\"[data-tool='node'] button\") === null;"), true)
        << "an installed tool offers no Install button";
    page.run("document.querySelector(\"[data-tool='node']\").scrollIntoView({block: 'center'});");
    keep_page_picture(page, "settings-installed.png");

    // Codex signs in in the browser: the opener follows the stand-in's sign-in
    // page and the card polls the core until the sign-in has finished.
    std::string const codex_card = "//section[@aria-label='Builder access']//div[@data-builder='codex']";
    click(page, button_path("Authorize in browser", codex_card));
    ASSERT_TRUE(eventually(
        [&] {
            auto card = e2e::text_of(page, "section[aria-label='Builder access'] [data-builder='codex']").value_or("");
            return card.find("Ready") != std::string::npos && card.find("Unlink subscription") != std::string::npos;
        },
        60s))
        << e2e::text_of(page, "[data-builder='codex']").value_or("") << "; see " << app.log();
    page.run("document.querySelector(\"section[aria-label='Builder access']\").scrollIntoView({block: 'center'});");
    keep_page_picture(page, "settings-codex-card-ready.png");
    // The builder rows below follow the setup change.
    EXPECT_TRUE(eventually([&] {
        auto row = e2e::text_of(page, "[data-builder-row='Codex']").value_or("");
        return row.find("Using subscription · ready to build demo websites") != std::string::npos;
    })) << e2e::text_of(page, "[data-builder-row='Codex']").value_or("");
    page.run("document.querySelector(\"[data-builder-row='Codex']\").scrollIntoView({block: 'center'});");
    keep_page_picture(page, "settings-codex-connected.png");

    // This computer is not a Mac and has no folder-access gate: nothing on the screen says otherwise.
    auto settings = e2e::page_text(page);
    for (auto const* mac : {"Mac", "macOS", "Full Disk Access"})
        EXPECT_EQ(settings.find(mac), std::string::npos) << mac << " in: " << settings;
    EXPECT_NE(settings.find("Comfortable on almost any computer."), std::string::npos) << settings;
    page.run("document.querySelector(\"section[aria-label='Your files']\").scrollIntoView({block: 'end'});");
    keep_page_picture(page, "settings-builds-at-once-and-files.png");
}

// Once the onboarding dialog is on the screen it stays painted: in a short
// window its body starts to scroll when the builder access cards come in, and
// the display itself, read as the user sees it, never shows the dialog's
// buttons under an empty body. The blank showed on a busy machine, when the
// next repaint was long in coming.
TEST(SetupScreens, TheOnboardingDialogStaysPaintedWhenItsBodyGrowsInAShortWindow) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    DesktopApp app(desktop, services.settings());
    auto& page = app.page();

    e2e::sign_in_by_clicking(app);
    auto const& size = e2e::minimum_window_size;
    ASSERT_TRUE(e2e::take_window_size(desktop, app, size));
    ASSERT_TRUE(a_step_runs(app)) << onboarding_steps(app).dump() << "; see " << app.log();
    // The top of the body: the title, its words and the steps while the tools
    // are prepared, the steps and the cards once the body has grown.
    auto const body_box = box_of(app, body_element);
    int const left = body_box.x, top = body_box.y, width = body_box.width, height = std::min(300, body_box.height);
    ASSERT_TRUE(left >= 0 && top >= 0 && width > 100 && height > 100 && left + width <= size.width &&
                top + height <= size.height)
        << left << "," << top << " " << width << "×" << height;

    // A flat rectangle is an empty body; a painted one has text and rows in it.
    // Where it is flat, the strip below it, where the grown dialog keeps its
    // buttons, is kept to look at once their place is known.
    using Grab = e2e::XDisplay::Grab;
    auto const flat = [](Grab::Shade const& shade) { return shade.spread < 8; };
    int const strip_top = top + height;
    struct Look {
        long long ms;
        bool flat;
        std::optional<Grab> strip;
    };
    std::vector<Look> seen;
    // A jthread: a failure while waiting below still stops and joins the watch.
    std::jthread watch([&](std::stop_token stop) {
        e2e::XDisplay display(desktop.environment()["DISPLAY"]);
        auto start = std::chrono::steady_clock::now();
        int strips = 0;
        while (!stop.stop_requested()) {
            if (auto part = display.grab(app.main_window(), left, top, width, height)) {
                auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                Look look{.ms = ms.count(), .flat = flat(part->shade(0, 0, width, height)), .strip = {}};
                if (look.flat && strips < 64) {
                    look.strip = display.grab(app.main_window(), left, strip_top, width, size.height - strip_top);
                    ++strips;
                }
                seen.push_back(std::move(look));
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    bool grown = eventually([&] { return dialog_title(app) == "Connect your builders"; }, 240s) &&
                 wait_for_element(page, "//div[@role='dialog']//div[@data-builder='codex']");
    // What the display shows a little after the change is part of it.
    std::this_thread::sleep_for(3s);
    watch.request_stop();
    watch.join();
    ASSERT_TRUE(grown) << onboarding_steps(app).dump() << "; see " << app.log();
    EXPECT_EQ(page.run("const body = " + std::string(body_element) + "; return body.scrollHeight > body.clientHeight;"),
              true)
        << "the body scrolls in the short window";

    auto const done = box_of(app, R"([...document.querySelectorAll("[role=dialog] button")]
        .find((button) => button.textContent.trim() === "Done"))");
    int const done_left = done.x - left, done_top = done.y - strip_top;
    ASSERT_TRUE(done_left >= 0 && done_top >= 0 && done_left + done.width <= width &&
                done.y + done.height <= size.height)
        << "the Done button lies in the strip below the body: " << done.x << "," << done.y;
    // The button is a bright green; an old frame from before it came shows
    // the dark page there.
    auto const shows_done = [&](Grab const& strip) {
        return strip.shade(done_left, done_top, done.width, done.height).mean > 60;
    };

    auto painted = std::find_if(seen.begin(), seen.end(), [](Look const& look) { return !look.flat; });
    ASSERT_NE(painted, seen.end()) << "the dialog was never seen painted";
    std::string empty;
    for (auto at = painted; at != seen.end(); ++at)
        if (at->flat && (!at->strip || shows_done(*at->strip))) empty += " " + std::to_string(at->ms) + " ms";
    EXPECT_EQ(empty, "") << "the dialog's Done was seen under an empty body at" << empty << " of " << seen.size()
                         << " looks";
    keep_page_picture(page, "onboarding-grown-minimum.png");
}
