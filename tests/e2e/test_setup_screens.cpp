// A new user's first start in the real application, offline: signing in, the
// onboarding dialog preparing the app-owned tools from the stand-in downloads,
// the Settings screen showing what was installed, and a builder connected
// through its access card with the stand-in agent's browser sign-in.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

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
