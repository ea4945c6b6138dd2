// The user's whole road in the real application, offline, by clicking only:
// a first start with no tools, the sign-in, the onboarding dialog preparing
// the tools and connecting a builder, Discover in a made-up town, the
// Pipeline, a prospect's note and website check, two builds from Build
// Studio (one stopped, one built), its demo in the in-app browser, publishing
// it, a deal on the Dashboard and in Deals, quitting with a build running,
// resuming it after the next start, and an update from the feed that
// restarts into the new version. Every step keeps a picture of the screen.

#include "e2e/accessibility.hpp"
#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/job_cards.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"
#include "e2e/user.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using e2e::Accessibility;
using e2e::Alert;
using e2e::button_path;
using e2e::card_shows;
using e2e::card_text;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::enter_key;
using e2e::escape_key;
using e2e::eventually;
using e2e::job_card;
using e2e::Json;
using e2e::log_text;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::text_of;
using e2e::title_bar;
using e2e::User;
using e2e::wait_for_element;
using e2e::xpath_literal;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pictures of the walk, numbered in the order they were taken, under
// artifacts/road/ for the contact sheet.
class Pictures {
public:
    explicit Pictures(Desktop& desktop) : desktop_(desktop) {
        fs::remove_all(fs::path(ZANDREL_E2E_ARTIFACTS) / "road");
    }
    // The page as WebKit draws it on request, so a busy machine's late paint is never missed.
    void take(DesktopApp& app, std::string const& name) { e2e::keep_page_picture(app.page(), next(name)); }
    // The window as the X server holds it: the in-app browser's tabs are native
    // views over the page, which the page's own picture leaves out.
    void take_window(DesktopApp& app, std::string const& name) {
        e2e::keep_screen_picture(desktop_, next(name), 5s, std::to_string(app.main_window()));
    }
    // The whole screen, for the application's own dialogs over its window.
    void take_screen(std::string const& name) { e2e::keep_screen_picture(desktop_, next(name), 5s); }

private:
    fs::path next(std::string const& name) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++count_);
        return fs::path("road") / (number + name + ".png");
    }
    Desktop& desktop_;
    int count_ = 0;
};

std::string dialog_title(User& user) {
    return text_of(user.page(), "[role=dialog] h2").value_or("");
}

void let_builds_finish(fs::path const& hold) {
    std::ofstream(hold).put('\n');
}

std::string const road_town = "Brookhaven";
std::string const stopped = "Dripfix Plumbers";
std::string const built = "Brook Plumbing & Heating";
std::string const& paused = stopped;
std::string const launch_list = "//ul[@aria-label='Prospects to build']";

std::string launch_row(std::string const& prospect) {
    return launch_list + "//label[.//span[normalize-space(.)=" + xpath_literal(prospect) + "]]";
}

}  // namespace

TEST(Road, ANewUserWalksTheWholeProductOffline) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    auto hold = services.hold_builds();
    Accessibility screen_reader(desktop.bus_address());
    Pictures pictures(desktop);

    // The application installed as a user has it, in a folder of its own that an update replaces.
    auto installed = desktop.root() / "road-app/Zandrel";
    fs::remove_all(installed.parent_path());
    fs::create_directories(installed.parent_path());
    fs::copy(fs::path(ZANDREL_APP).parent_path(), installed,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto const program = (installed / "zandrel").string();
    auto settings = services.settings();
    settings["NO_AT_BRIDGE"] = "0";  // the quit dialog is read and answered over the accessibility bus

    auto app = std::make_unique<DesktopApp>(desktop, settings, e2e::Launch{program, {"--automation"}, program});
    User user(*app);

    // 1. The first start asks for the account; the stand-in identity provider signs in.
    ASSERT_TRUE(wait_for_element(user.page(), button_path("Sign in"), 90s)) << user.text();
    user.wait_for_text("Sign in to continue");
    pictures.take(*app, "sign-in");
    e2e::sign_in_by_clicking(*app);

    // 2. No tools yet: the onboarding dialog prepares them one after the other.
    ASSERT_TRUE(eventually([&] { return dialog_title(user) == "Setting up your account"; }, 90s)) << user.text();
    ASSERT_TRUE(eventually(
        [&] {
            return user.page().run(
                       "return document.querySelector('[role=dialog] li[data-status=running]') !== null;") == true;
        },
        60s))
        << user.text();
    pictures.take(*app, "onboarding-installing");
    ASSERT_TRUE(eventually(
        [&] {
            auto title = dialog_title(user);
            return title == "Connect your builders" || title == "A little setup is still needed";
        },
        300s))
        << user.text() << "; see " << app->log();
    ASSERT_EQ(dialog_title(user), "Connect your builders") << user.text();

    // Codex is connected through its card: the stand-in's browser sign-in.
    std::string const codex_card = "//div[@role='dialog']//div[@data-builder='codex']";
    user.press("Authorize in browser", codex_card);
    ASSERT_TRUE(eventually(
        [&] {
            auto card = text_of(user.page(), "[role=dialog] [data-builder='codex']").value_or("");
            return card.find("Ready") != std::string::npos;
        },
        90s))
        << text_of(user.page(), "[role=dialog] [data-builder='codex']").value_or("") << "; see " << app->log();
    pictures.take(*app, "onboarding-builder-connected");
    user.press("Done");
    ASSERT_TRUE(eventually([&] { return !user.dialog_open(); })) << user.text();

    // 3. Discover finds the made-up town's plumbers.
    user.go_to("Discover");
    user.wait_for_text("Discover prospects");
    for (int tries = 0; tries < 10; ++tries) {
        auto removes = user.page().run(
            "return [...document.querySelectorAll('button[aria-label^=\"Remove \"]')].map((b) => "
            "b.getAttribute('aria-label'));");
        if (removes.empty()) break;
        for (auto const& label : removes)
            user.click("//button[@aria-label=" + xpath_literal(label.get<std::string>()) + "]");
    }
    user.type("//input[@aria-label='Area']", road_town + enter_key);
    user.find("//button[starts-with(@aria-label, " + xpath_literal("Remove " + road_town) + ")]");
    user.type("//input[@aria-label='Area']", escape_key);
    user.type("//input[@aria-label='Business types']", "plumber" + enter_key);
    user.type("//input[@aria-label='Business types']", escape_key);
    user.press("Discover prospects");
    user.wait_for_text(stopped, 180s);
    user.wait_for_text(built, 60s);
    EXPECT_TRUE(eventually(
        [&] { return user.page().run("return document.querySelector('[aria-label=Checking]') === null;") == true; },
        180s));
    pictures.take(*app, "discover-results");

    // 4. The Pipeline lists them; one is opened.
    user.go_to("Pipeline");
    user.wait_for_text("Showing 1–");
    for (auto const& name : {stopped, built}) EXPECT_TRUE(user.reads(name)) << name << "\n" << user.text();
    pictures.take(*app, "pipeline");

    // 5. A note of the first call, and a check of the business's current website;
    // only a checked prospect can be built.
    user.press(built);
    user.wait_for_text("Notes & activity");
    user.type("//textarea[@aria-label='Add a note']", "Called the owner: keen on a new site before spring");
    user.press("Add note");
    user.wait_for_text("Called the owner: keen on a new site before spring");
    user.press("Check website");
    ASSERT_TRUE(eventually([&] { return user.reads("Website checked"); }, 180s))
        << user.text() << "; see " << app->log();
    pictures.take(*app, "prospect-note-and-check");
    user.go_to("Pipeline");
    user.press(stopped);
    user.wait_for_text("Notes & activity");
    user.press("Check website");
    ASSERT_TRUE(eventually([&] { return user.reads("Website checked"); }, 180s))
        << user.text() << "; see " << app->log();

    // 6. Two builds at once from Build Studio, with Codex, the connected builder.
    user.go_to("Build Studio");
    user.click("//section[@aria-label='Launch builds']//button[normalize-space(.)='Codex']");
    for (auto const& name : {stopped, built}) user.click(launch_row(name));
    user.press("Build 2 sites");
    ASSERT_TRUE(eventually(
        [&] { return card_shows(user.page(), stopped, "Building") && card_shows(user.page(), built, "Building"); },
        120s))
        << card_text(user.page(), stopped) << " | " << card_text(user.page(), built) << "; see " << app->log();
    for (auto const& name : {stopped, built}) {
        user.click(job_card(name));
        EXPECT_TRUE(eventually(
            [&] {
                return log_text(user.page(), name).find("Waiting for the go-ahead to write the site") !=
                       std::string::npos;
            },
            120s))
            << log_text(user.page(), name);
    }
    pictures.take(*app, "build-studio-two-live-logs");

    // 7. One is stopped; the other goes on and builds its demo.
    user.click(job_card(stopped) + button_path("Stop"));
    ASSERT_TRUE(eventually([&] { return card_shows(user.page(), stopped, "Stopped"); }, 60s))
        << card_text(user.page(), stopped);
    let_builds_finish(hold);
    ASSERT_TRUE(eventually([&] { return card_shows(user.page(), built, "Done"); }, 180s))
        << card_text(user.page(), built) << "; see " << app->log();
    user.click(job_card(built));
    EXPECT_TRUE(eventually([&] {
        return log_text(user.page(), built).find("build finished (exit 0)") != std::string::npos;
    })) << log_text(user.page(), built);
    pictures.take(*app, "build-studio-one-stopped-one-done");

    // 8. The demo opens in the in-app browser on the preview server.
    user.click("//button[starts-with(normalize-space(.), 'Regenerate (')]");
    user.click(launch_list + "//li[.//span[normalize-space(.)=" + xpath_literal(built) + "]]" + button_path("Demo"));
    std::string address;
    ASSERT_TRUE(eventually(
        [&] {
            address = user.page()
                          .run(
                              "const bar = document.querySelector('[aria-label^=\"Address bar\"]'); return bar ? "
                              "bar.value : '';")
                          .get<std::string>();
            return address.starts_with("http://127.0.0.1:");
        },
        60s))
        << address << "\n"
        << user.text();
    pictures.take_window(*app, "demo-in-browser");
    user.click(
        "//aside[@aria-label='In-app browser']//button[@aria-label='Close browser'] | "
        "//aside[@aria-label='In-app browser']//button[@title='Close browser']");

    // 9. The demo is published to the cloud from the Showcase.
    user.go_to("Showcase");
    user.wait_for_text(built);
    user.click("//article[.//h3[normalize-space(.)=" + xpath_literal(built) +
               "]]//button[normalize-space(.)='Deploy']");
    user.press("Deploy", "//*[@role='dialog']");
    ASSERT_TRUE(eventually([&] { return user.reads("Open live link"); }, 120s))
        << user.text() << "; see " << app->log();
    pictures.take(*app, "showcase-published");

    // 10. A deal, saved on the prospect's page, shows on the Dashboard and in Deals.
    user.go_to("Pipeline");
    user.press(built);
    user.wait_for_text("Notes & activity");
    user.replace("//label[contains(., 'Project value')]//input", "1200");
    user.replace("//label[contains(., 'Monthly recurring')]//input", "60");
    user.click("//label[contains(., 'Status')]//select/option[@value='contacted']");
    user.wait_for_text("Unsaved changes");
    user.press("Save");
    user.wait_for_text("Saved");
    pictures.take(*app, "prospect-deal");
    user.go_to("Dashboard");
    user.wait_for_text("Work open deal");
    EXPECT_TRUE(user.reads("£1,200 + £60/mo in progress")) << user.text();
    pictures.take(*app, "dashboard");
    user.go_to("Deals");
    user.wait_for_text(built);
    EXPECT_TRUE(user.reads("£1,200")) << user.text();
    pictures.take(*app, "deals");

    // 11. Quitting with a build running asks once and pauses it: the stopped build, tried again.
    fs::remove(hold);
    user.go_to("Build Studio");
    user.click(job_card(paused) + button_path("Retry"));
    ASSERT_TRUE(eventually([&] { return card_shows(user.page(), paused, "Building"); }, 120s))
        << card_text(user.page(), paused);
    auto pid = app->process().pid();
    ASSERT_TRUE(desktop.watcher().choose(app->status_item(), "Quit"));
    std::vector<Alert> alerts;
    ASSERT_TRUE(eventually(
        [&] {
            alerts = screen_reader.alerts(pid);
            return alerts.size() == 1 && !alerts[0].texts.empty() && alerts[0].texts[0] == "Builds in progress";
        },
        60s))
        << "no quit dialog; see " << app->log();
    pictures.take_screen("quit-with-a-build-running");
    ASSERT_TRUE(screen_reader.press(pid, "Quit and pause builds"));
    ASSERT_EQ(app->wait_exit(60s), std::optional<int>(0)) << "see " << app->log();

    // 12. The next start keeps the sign-in, shows the build interrupted, and resumes it.
    app = std::make_unique<DesktopApp>(desktop, settings, e2e::Launch{program, {"--automation"}, program});
    user.use(*app);
    ASSERT_TRUE(wait_for_element(user.page(), "//nav[@aria-label='Primary']", 90s)) << user.text();
    user.go_to("Build Studio");
    ASSERT_TRUE(eventually([&] { return card_shows(user.page(), paused, "Paused"); }, 60s))
        << card_text(user.page(), paused);
    pictures.take(*app, "interrupted-after-restart");
    let_builds_finish(hold);
    user.click(job_card(paused) + button_path("Resume"));
    ASSERT_TRUE(eventually([&] { return card_shows(user.page(), paused, "Done"); }, 180s))
        << card_text(user.page(), paused) << "; see " << app->log();
    pictures.take(*app, "resumed-and-done");

    // 13. The next release is offered, installed, and restarts into the new version.
    auto next_release = fs::path(ZANDREL_APP).parent_path().parent_path() / "next-release/gtk/Zandrel";
    auto published = e2e::http_request("POST", services.url("updates") + "/admin/publish",
                                       Json{{"folder", next_release.string()}, {"version", "0.1.32"}},
                                       settings["ZANDREL_UPDATER_CA_FILE"]);
    ASSERT_EQ(published.status, 200) << published.body.dump();
    ASSERT_TRUE(desktop.watcher().choose(app->status_item(), "Check for updates"));
    ASSERT_TRUE(eventually([&] { return title_bar(*app)["update"] == "Update available v0.1.32"; }, 90s))
        << title_bar(*app).dump() << "; see " << app->log();
    pictures.take(*app, "update-offered");
    user.click("//header//button[normalize-space(.)='Update available v0.1.32']");
    ASSERT_TRUE(eventually([&] { return title_bar(*app)["update"] == "Restart to update"; }, 180s))
        << title_bar(*app).dump() << "; see " << app->log();
    // One click only: the process replaces itself, so a retried click would find no session,
    // and the page may go with the process before the driver answers the click.
    auto restart = user.find("//header//button[normalize-space(.)='Restart to update']");
    try {
        user.page().click(restart);
    } catch (std::exception const&) {
    }
    ASSERT_NO_THROW(app->reconnect()) << "no page after the restart; see " << app->log();
    ASSERT_TRUE(eventually([&] { return title_bar(*app)["version"] == "v0.1.32"; }, 90s))
        << title_bar(*app).dump() << "; see " << app->log();
    // The new version opens where the user was, with their builds kept.
    EXPECT_TRUE(eventually(
        [&] { return card_shows(user.page(), paused, "Done") && card_shows(user.page(), built, "Done"); }, 90s))
        << card_text(user.page(), paused) << "; " << card_text(user.page(), built);
    pictures.take(*app, "updated");
}
