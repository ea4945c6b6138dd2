// Build Studio in the real application, offline, used by clicking: two builds
// launched with the stand-in builder, their live logs, one stopped, the other
// writing a real demo site that then opens in the in-app browser, and the
// status-bar menu listing both.

#include "e2e/desktop.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <stdexcept>

using e2e::button_path;
using e2e::click;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::keep_page_picture;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::text_of;
using e2e::wait_for_element;
using e2e::xpath_literal;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Json ok(DesktopApp& app, std::string const& command, Json const& args = Json::object()) {
    auto answer = e2e::invoke_and_wait(app.page(), command, args);
    if (answer["ok"] != true)
        throw std::runtime_error(command + ": " + answer.dump() + "; see " + app.log().string());
    return answer["value"];
}

// What a user does elsewhere before building: the tools prepared and Claude Code
// given an API key in Settings, and prospects found on the Discover screen.
void prepare_tools_access_and_prospects(DesktopApp& app) {
    for (auto tool : {"node", "claude", "codex", "ollama"}) {
        auto installed = ok(app, "tool_install", {{"name", tool}});
        if (installed["ok"] != true) throw std::runtime_error(std::string(tool) + ": " + installed.dump());
    }
    ok(app, "set_engine_auth_mode", {{"engine", "claude"}, {"mode", "api_key"}});
    ok(app, "set_provider_key", {{"provider", "anthropic"}, {"key", "sk-ant-offline-test"}});
    ok(app, "engine", {{"args",
                        {"discover", "--location=Brookhaven", "--locations=Brookhaven", "--industry=plumber",
                         "--limit", "10", "--provider=osm", "--radius-km=", "--google-strategy=smart"}}});
    // The full website check grades each website, which puts the prospect up for a build.
    auto listed = Json::parse(ok(app, "engine", {{"args", {"list", "--limit", "300"}}}).get<std::string>());
    for (auto const& prospect : listed)
        ok(app, "engine", {{"args", {"crawl-website", "--id", prospect["id"].get<std::string>()}}});
}

// Each build of the stand-in builder waits for this file before it writes its site.
fs::path hold_builds(OfflineServices const& services) {
    auto config_file = services.data() / "agents/claude.json";
    Json config = Json::parse(std::ifstream(config_file));
    auto hold = services.data() / "builds-may-finish";
    config["buildHold"] = hold.string();
    std::ofstream(config_file) << config.dump(2);
    return hold;
}

void sign_in_by_clicking(DesktopApp& app) {
    click(app.page(), button_path("Sign in"));
    ASSERT_TRUE(wait_for_element(app.page(), "//nav[@aria-label='Primary']", 90s))
        << e2e::page_text(app.page()) << "; see " << app.log();
}

// The job card of a prospect in the job list.
std::string job_card(std::string const& prospect) {
    return "//section[@aria-label='Jobs']//div[@role='button'][.//p[normalize-space(.)=" + xpath_literal(prospect) +
           "]]";
}

std::string card_text(DesktopApp& app, std::string const& prospect) {
    auto text = app.page().run(
        "const card = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
        ".singleNodeValue; return card ? card.innerText : '';",
        Json::array({job_card(prospect)}));
    return text.is_string() ? text.get<std::string>() : "";
}

bool card_shows(DesktopApp& app, std::string const& prospect, std::string const& pill) {
    return card_text(app, prospect).find(pill) != std::string::npos;
}

std::string log_text(DesktopApp& app, std::string const& prospect) {
    return text_of(app.page(), "[aria-label=" + Json(std::string("Live log of ") + prospect).dump() + "]").value_or("");
}

// Shows the screen from its top; the log keeps to its newest lines.
void scroll_to_top(DesktopApp& app) {
    app.page().run(R"(
        for (const box of document.querySelectorAll("main, main *"))
          if (box.scrollTop > 0 && box.dataset.testid !== "job-log-body") box.scrollTop = 0;
    )");
}

// The entries of the status-bar item's menu, as a panel shows them.
std::vector<std::string> menu_entries(Desktop& desktop, DesktopApp& app) {
    std::vector<std::string> labels;
    for (auto const& entry : desktop.watcher().menu(app.status_item()))
        if (entry.visible && !entry.separator) labels.push_back(entry.label);
    return labels;
}

bool contains(std::vector<std::string> const& list, std::string const& wanted) {
    return std::find(list.begin(), list.end(), wanted) != list.end();
}

// The whole screen as the X server holds it: the in-app browser's tab is a
// native view over the page, which the page's own picture would miss.
void keep_desktop_picture(Desktop& desktop, std::string const& name) {
    auto folder = fs::path(ZANDREL_E2E_ARTIFACTS);
    fs::create_directories(folder);
    auto picture = folder / name;
    auto capture = "import -display " + desktop.environment()["DISPLAY"] + " -window root " + picture.string();
    EXPECT_EQ(std::system(capture.c_str()), 0) << capture;
    std::cout << "screenshot: " << picture.string() << std::endl;
}

}  // namespace

TEST(BuildStudioScreen, TwoBuildsLaunchedByClickingOneStoppedTheOtherBuildsADemoThatOpensAndTheMenuListsBoth) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    auto hold = hold_builds(services);
    DesktopApp app(desktop, services.settings());
    auto& page = app.page();
    prepare_tools_access_and_prospects(app);
    sign_in_by_clicking(app);

    click(page, "//nav[@aria-label='Primary']//button[@aria-label='Build Studio']");
    std::string const stopped = "Dripfix Plumbers";
    std::string const built = "Brook Plumbing & Heating";
    std::string const list = "//ul[@aria-label='Prospects to build']";
    for (auto const& name : {stopped, built}) {
        auto row = list + "//label[.//span[normalize-space(.)=" + xpath_literal(name) + "]]";
        ASSERT_TRUE(wait_for_element(page, row)) << e2e::page_text(page);
        click(page, row);
    }
    click(page, button_path("Build 2 sites"));

    // Both run, each printing the stand-in builder's progress into its own log.
    ASSERT_TRUE(eventually([&] { return card_shows(app, stopped, "Building") && card_shows(app, built, "Building"); },
                           120s))
        << card_text(app, stopped) << " | " << card_text(app, built) << "; see " << app.log();
    for (auto const& name : {stopped, built}) {
        click(page, job_card(name));
        EXPECT_TRUE(eventually([&] {
            return log_text(app, name).find("Waiting for the go-ahead to write the site") != std::string::npos;
        }, 120s)) << log_text(app, name);
        EXPECT_NE(log_text(app, name).find("Reading the build skill for " + name), std::string::npos)
            << log_text(app, name);
    }
    scroll_to_top(app);
    keep_page_picture(page, "build-studio-two-running.png");

    click(page, job_card(stopped) + button_path("Stop"));
    ASSERT_TRUE(eventually([&] { return card_shows(app, stopped, "Stopped"); }, 60s)) << card_text(app, stopped);
    EXPECT_TRUE(card_shows(app, built, "Building")) << card_text(app, built);

    std::ofstream(hold).put('\n');
    ASSERT_TRUE(eventually([&] { return card_shows(app, built, "Done"); }, 120s))
        << card_text(app, built) << "; see " << app.log();
    click(page, job_card(built));
    EXPECT_TRUE(eventually([&] {
        return log_text(app, built).find("✓ build finished (exit 0)") != std::string::npos;
    })) << log_text(app, built);
    EXPECT_NE(log_text(app, built).find("Registering the demo"), std::string::npos) << log_text(app, built);
    scroll_to_top(app);
    keep_page_picture(page, "build-studio-one-stopped-one-done.png");

    // The status-bar menu lists both, newest state first.
    EXPECT_TRUE(eventually([&] {
        auto entries = menu_entries(desktop, app);
        return contains(entries, "Ready - " + built) && contains(entries, "Stopped - " + stopped);
    })) << Json(menu_entries(desktop, app)).dump();

    // The built prospect moves to the regenerate lane, whose row opens its demo.
    click(page, "//button[starts-with(normalize-space(.), 'Regenerate (1)')]");
    click(page, list + "//li[.//span[normalize-space(.)=" + xpath_literal(built) + "]]" + button_path("Demo"));
    ASSERT_TRUE(wait_for_element(page, "//aside[@aria-label='In-app browser'] | //*[@aria-label='In-app browser']"))
        << e2e::page_text(page);
    std::string address;
    ASSERT_TRUE(eventually([&] {
        address = page.run("const bar = document.querySelector('[aria-label^=\"Address bar\"]');"
                           "return bar ? bar.value : '';")
                      .get<std::string>();
        return address.starts_with("http://127.0.0.1:");
    })) << address;
    // The address is the preview server's page of the demo the stand-in builder wrote.
    auto demos = Json::parse(ok(app, "engine", {{"args", {"demos"}}}).get<std::string>());
    Json demo;
    for (auto const& each : demos)
        if (each.value("name", "") == built) demo = each;
    ASSERT_TRUE(demo.is_object()) << demos.dump();
    EXPECT_NE(address.find(demo["slug"].get<std::string>()), std::string::npos) << address << " " << demo.dump();
    std::stringstream index;
    index << std::ifstream(fs::path(demo["staticPath"].get<std::string>()) / "index.html").rdbuf();
    EXPECT_NE(index.str().find("Brook Plumbing"), std::string::npos) << demo.dump();
    std::this_thread::sleep_for(5s);  // lets the native tab paint for the picture; nothing depends on it
    keep_desktop_picture(desktop, "build-studio-demo-open.png");
}
