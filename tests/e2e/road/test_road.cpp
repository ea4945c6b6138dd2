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
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/frame.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

using e2e::Accessibility;
using e2e::Alert;
using e2e::button_path;
using e2e::click;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::text_of;
using e2e::wait_for_element;
using e2e::xpath_literal;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// WebDriver's codes of two keys.
std::string const enter = "\uE007";
std::string const escape = "\uE00C";

// The pictures of the walk, numbered in the order they were taken, under
// artifacts/road/ for the contact sheet.
class Pictures {
public:
    explicit Pictures(Desktop& desktop) : desktop_(desktop), folder_(fs::path(ZANDREL_E2E_ARTIFACTS) / "road") {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // The page as WebKit draws it on request, so a busy machine's late paint is never missed.
    void take(DesktopApp& app, std::string const& name) {
        // Once the transitions have played (a spinner's endless turn does not count) and
        // two frames have passed, so that what the page holds now has been painted.
        (void)eventually([&] {
            return app.page().run("return document.getAnimations().every((a) => a.playState !== 'running' || "
                                  "a.effect.getTiming().iterations === Infinity);") == true;
        });
        app.page().run_async("const done = arguments[arguments.length - 1];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
        auto picture = next(name);
        std::ofstream(picture, std::ios::binary) << app.page().screenshot();
        std::cout << "screenshot: " << picture.string() << std::endl;
    }
    // The window as the X server holds it: the in-app browser's tabs are native
    // views over the page, which the page's own picture leaves out.
    void take_window(DesktopApp& app, std::string const& name) { capture(std::to_string(app.main_window()), name); }
    // The whole screen, for the application's own dialogs over its window.
    void take_screen(std::string const& name) { capture("root", name); }

private:
    void capture(std::string const& window, std::string const& name) {
        auto picture = next(name);
        std::this_thread::sleep_for(5s);  // lets a busy machine paint; nothing depends on it
        auto command = "import -display " + desktop_.environment()["DISPLAY"] + " -window " + window + " " +
                       picture.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::cout << "screenshot: " << picture.string() << std::endl;
    }
    fs::path next(std::string const& name) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++count_);
        return folder_ / (number + name + ".png");
    }
    Desktop& desktop_;
    fs::path folder_;
    int count_ = 0;
};

// A user at the window: finds what is shown by XPath, clicks, types, reads.
class User {
public:
    explicit User(DesktopApp& app) : app_(&app) {}
    void use(DesktopApp& app) { app_ = &app; }
    e2e::WebDriverSession& page() { return app_->page(); }

    void click(std::string const& path) {
        find(path);
        e2e::click(page(), path);
    }
    void press(std::string const& label, std::string const& scope = "") { click(button_path(label, scope)); }
    std::string find(std::string const& path, std::chrono::milliseconds bound = 60s) {
        if (!wait_for_element(page(), path, bound))
            throw std::runtime_error("nothing on screen matches " + path + "; the page reads:\n" + text());
        return page().find_element(path);
    }
    void type(std::string const& path, std::string const& words) { page().type(find(path), words); }
    void replace(std::string const& path, std::string const& words) {
        auto element = find(path);
        page().clear(element);
        page().type(element, words);
    }
    std::string text() { return e2e::page_text(page()); }
    bool reads(std::string const& words) { return text().find(words) != std::string::npos; }
    void wait_for_text(std::string const& words, std::chrono::milliseconds bound = 60s) {
        if (!eventually([&] { return reads(words); }, bound))
            throw std::runtime_error("the screen never read \"" + words + "\"; it reads:\n" + text() +
                                     "\nsee " + app_->log().string());
    }
    void go_to(std::string const& section) {
        click("//nav[@aria-label='Primary']//button[@aria-label=" + xpath_literal(section) + "]");
    }
    bool dialog_open() { return page().run("return document.querySelector('[role=dialog]') !== null;") == true; }

private:
    DesktopApp* app_;
};

std::string dialog_title(User& user) { return text_of(user.page(), "[role=dialog] h2").value_or(""); }

// The job card of a prospect in Build Studio's job list, and its text.
std::string job_card(std::string const& prospect) {
    return "//section[@aria-label='Jobs']//div[@role='button'][.//p[normalize-space(.)=" + xpath_literal(prospect) +
           "]]";
}

std::string card_text(User& user, std::string const& prospect) {
    auto text = user.page().run(
        "const card = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
        ".singleNodeValue; return card ? card.innerText : '';",
        Json::array({job_card(prospect)}));
    return text.is_string() ? text.get<std::string>() : "";
}

bool card_shows(User& user, std::string const& prospect, std::string const& pill) {
    return card_text(user, prospect).find(pill) != std::string::npos;
}

std::string log_text(User& user, std::string const& prospect) {
    return text_of(user.page(), "[aria-label=" + Json("Live log of " + prospect).dump() + "]").value_or("");
}

// The title bar's version and update button.
Json title_bar(User& user) {
    return user.page().run(R"(
        const bar = document.querySelector("header.ck-titlebar");
        if (!bar) return null;
        const version = [...bar.querySelectorAll("span")].map((s) => s.innerText.trim()).find((t) => /^v\d/.test(t));
        const button = [...bar.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === null);
        return { version: version ?? null, update: button ? button.innerText.trim() : null };
    )");
}

// The stand-in builders wait for this file before they write a site, so a
// build can be watched, stopped or left running at will.
fs::path hold_builds(OfflineServices const& services) {
    auto hold = services.data() / "builds-may-finish";
    for (auto agent : {"claude", "codex"}) {
        auto file = services.data() / "agents" / (std::string(agent) + ".json");
        Json config = Json::parse(std::ifstream(file));
        config["buildHold"] = hold.string();
        std::ofstream(file) << config.dump(2);
    }
    return hold;
}

void let_builds_finish(fs::path const& hold) { std::ofstream(hold).put('\n'); }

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
    auto hold = hold_builds(services);
    Accessibility screen_reader(desktop.bus_address());
    Pictures pictures(desktop);

    // The application installed as a user has it, in a folder of its own that an update replaces.
    auto installed = desktop.root() / "road-app/Zandrel";
    fs::remove_all(installed.parent_path());
    fs::create_directories(installed.parent_path());
    fs::copy(fs::path(ZANDREL_APP).parent_path(), installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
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
    ASSERT_TRUE(eventually([&] {
        return user.page().run("return document.querySelector('[role=dialog] li[data-status=running]') !== null;") == true;
    }, 60s)) << user.text();
    pictures.take(*app, "onboarding-installing");
    ASSERT_TRUE(eventually([&] {
        auto title = dialog_title(user);
        return title == "Connect your builders" || title == "A little setup is still needed";
    }, 300s)) << user.text() << "; see " << app->log();
    ASSERT_EQ(dialog_title(user), "Connect your builders") << user.text();

    // Codex is connected through its card: the stand-in's browser sign-in.
    std::string const codex_card = "//div[@role='dialog']//div[@data-builder='codex']";
    user.press("Authorize in browser", codex_card);
    ASSERT_TRUE(eventually([&] {
        auto card = text_of(user.page(), "[role=dialog] [data-builder='codex']").value_or("");
        return card.find("Ready") != std::string::npos;
    }, 90s)) << text_of(user.page(), "[role=dialog] [data-builder='codex']").value_or("") << "; see " << app->log();
    pictures.take(*app, "onboarding-builder-connected");
    user.press("Done");
    ASSERT_TRUE(eventually([&] { return !user.dialog_open(); })) << user.text();

    // 3. Discover finds the made-up town's plumbers.
    user.go_to("Discover");
    user.wait_for_text("Discover prospects");
    for (int tries = 0; tries < 10; ++tries) {
        auto removes = user.page().run(
            "return [...document.querySelectorAll('button[aria-label^=\"Remove \"]')].map((b) => b.getAttribute('aria-label'));");
        if (removes.empty()) break;
        for (auto const& label : removes) user.click("//button[@aria-label=" + xpath_literal(label.get<std::string>()) + "]");
    }
    user.type("//input[@aria-label='Area']", road_town + enter);
    user.find("//button[starts-with(@aria-label, " + xpath_literal("Remove " + road_town) + ")]");
    user.type("//input[@aria-label='Area']", escape);
    user.type("//input[@aria-label='Business types']", "plumber" + enter);
    user.type("//input[@aria-label='Business types']", escape);
    user.press("Discover prospects");
    user.wait_for_text(stopped, 180s);
    user.wait_for_text(built, 60s);
    EXPECT_TRUE(eventually([&] {
        return user.page().run("return document.querySelector('[aria-label=Checking]') === null;") == true;
    }, 180s));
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
    ASSERT_TRUE(eventually([&] { return user.reads("Website checked"); }, 180s)) << user.text() << "; see " << app->log();
    pictures.take(*app, "prospect-note-and-check");
    user.go_to("Pipeline");
    user.press(stopped);
    user.wait_for_text("Notes & activity");
    user.press("Check website");
    ASSERT_TRUE(eventually([&] { return user.reads("Website checked"); }, 180s)) << user.text() << "; see " << app->log();

    // 6. Two builds at once from Build Studio, with Codex, the connected builder.
    user.go_to("Build Studio");
    user.click("//section[@aria-label='Launch builds']//button[normalize-space(.)='Codex']");
    for (auto const& name : {stopped, built}) user.click(launch_row(name));
    user.press("Build 2 sites");
    ASSERT_TRUE(eventually([&] { return card_shows(user, stopped, "Building") && card_shows(user, built, "Building"); },
                           120s))
        << card_text(user, stopped) << " | " << card_text(user, built) << "; see " << app->log();
    for (auto const& name : {stopped, built}) {
        user.click(job_card(name));
        EXPECT_TRUE(eventually([&] {
            return log_text(user, name).find("Waiting for the go-ahead to write the site") != std::string::npos;
        }, 120s)) << log_text(user, name);
    }
    pictures.take(*app, "build-studio-two-live-logs");

    // 7. One is stopped; the other goes on and builds its demo.
    user.click(job_card(stopped) + button_path("Stop"));
    ASSERT_TRUE(eventually([&] { return card_shows(user, stopped, "Stopped"); }, 60s)) << card_text(user, stopped);
    let_builds_finish(hold);
    ASSERT_TRUE(eventually([&] { return card_shows(user, built, "Done"); }, 180s))
        << card_text(user, built) << "; see " << app->log();
    user.click(job_card(built));
    EXPECT_TRUE(eventually([&] { return log_text(user, built).find("build finished (exit 0)") != std::string::npos; }))
        << log_text(user, built);
    pictures.take(*app, "build-studio-one-stopped-one-done");

    // 8. The demo opens in the in-app browser on the preview server.
    user.click("//button[starts-with(normalize-space(.), 'Regenerate (')]");
    user.click(launch_list + "//li[.//span[normalize-space(.)=" + xpath_literal(built) + "]]" + button_path("Demo"));
    std::string address;
    ASSERT_TRUE(eventually([&] {
        address = user.page()
                      .run("const bar = document.querySelector('[aria-label^=\"Address bar\"]'); return bar ? bar.value : '';")
                      .get<std::string>();
        return address.starts_with("http://127.0.0.1:");
    }, 60s)) << address << "\n" << user.text();
    pictures.take_window(*app, "demo-in-browser");
    user.click("//aside[@aria-label='In-app browser']//button[@aria-label='Close browser'] | "
               "//aside[@aria-label='In-app browser']//button[@title='Close browser']");

    // 9. The demo is published to the cloud from the Showcase.
    user.go_to("Showcase");
    user.wait_for_text(built);
    user.click("//article[.//h3[normalize-space(.)=" + xpath_literal(built) + "]]//button[normalize-space(.)='Deploy']");
    user.press("Deploy", "//*[@role='dialog']");
    ASSERT_TRUE(eventually([&] { return user.reads("Open live link"); }, 120s)) << user.text() << "; see " << app->log();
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
    ASSERT_TRUE(eventually([&] { return card_shows(user, paused, "Building"); }, 120s)) << card_text(user, paused);
    auto pid = app->process().pid();
    ASSERT_TRUE(desktop.watcher().choose(app->status_item(), "Quit"));
    std::vector<Alert> alerts;
    ASSERT_TRUE(eventually([&] {
        alerts = screen_reader.alerts(pid);
        return alerts.size() == 1 && !alerts[0].texts.empty() && alerts[0].texts[0] == "Builds in progress";
    }, 60s)) << "no quit dialog; see " << app->log();
    pictures.take_screen("quit-with-a-build-running");
    ASSERT_TRUE(screen_reader.press(pid, "Quit and pause builds"));
    ASSERT_EQ(app->wait_exit(60s), std::optional<int>(0)) << "see " << app->log();

    // 12. The next start keeps the sign-in, shows the build interrupted, and resumes it.
    app = std::make_unique<DesktopApp>(desktop, settings, e2e::Launch{program, {"--automation"}, program});
    user.use(*app);
    ASSERT_TRUE(wait_for_element(user.page(), "//nav[@aria-label='Primary']", 90s)) << user.text();
    user.go_to("Build Studio");
    ASSERT_TRUE(eventually([&] { return card_shows(user, paused, "Paused"); }, 60s)) << card_text(user, paused);
    pictures.take(*app, "interrupted-after-restart");
    let_builds_finish(hold);
    user.click(job_card(paused) + button_path("Resume"));
    ASSERT_TRUE(eventually([&] { return card_shows(user, paused, "Done"); }, 180s))
        << card_text(user, paused) << "; see " << app->log();
    pictures.take(*app, "resumed-and-done");

    // 13. The next release is offered, installed, and restarts into the new version.
    auto next_release = fs::path(ZANDREL_APP).parent_path().parent_path() / "next-release/gtk/Zandrel";
    auto published = e2e::http_request("POST", services.url("updates") + "/admin/publish",
                                       Json{{"folder", next_release.string()}, {"version", "0.1.32"}},
                                       settings["ZANDREL_UPDATER_CA_FILE"]);
    ASSERT_EQ(published.status, 200) << published.body.dump();
    ASSERT_TRUE(desktop.watcher().choose(app->status_item(), "Check for updates"));
    ASSERT_TRUE(eventually([&] { return title_bar(user)["update"] == "Update available v0.1.32"; }, 90s))
        << title_bar(user).dump() << "; see " << app->log();
    pictures.take(*app, "update-offered");
    user.click("//header//button[normalize-space(.)='Update available v0.1.32']");
    ASSERT_TRUE(eventually([&] { return title_bar(user)["update"] == "Restart to update"; }, 180s))
        << title_bar(user).dump() << "; see " << app->log();
    // One click only: the process replaces itself, so a retried click would find no session,
    // and the page may go with the process before the driver answers the click.
    auto restart = user.find("//header//button[normalize-space(.)='Restart to update']");
    try {
        user.page().click(restart);
    } catch (std::exception const&) {
    }
    ASSERT_NO_THROW(app->reconnect()) << "no page after the restart; see " << app->log();
    ASSERT_TRUE(eventually([&] { return title_bar(user)["version"] == "v0.1.32"; }, 90s))
        << title_bar(user).dump() << "; see " << app->log();
    pictures.take(*app, "updated");
}
