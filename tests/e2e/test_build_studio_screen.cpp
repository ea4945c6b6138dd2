// Build Studio in the real application, offline, used by clicking: two builds
// launched with the stand-in builder, their live logs, one stopped, the other
// writing a real demo site that then opens in the in-app browser, and the
// status-bar menu listing both.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/job_cards.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

using e2e::button_path;
using e2e::card_shows;
using e2e::card_text;
using e2e::click;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::job_card;
using e2e::Json;
using e2e::keep_page_picture;
using e2e::log_text;
using e2e::OfflineServices;
using e2e::SecretService;
using e2e::wait_for_element;
using e2e::WebDriverSession;
using e2e::xpath_literal;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Json ok(DesktopApp& app, std::string const& command, Json const& args = Json::object()) {
    auto answer = e2e::invoke_and_wait(app.page(), command, args);
    if (answer["ok"] != true) throw std::runtime_error(command + ": " + answer.dump() + "; see " + app.log().string());
    return answer["value"];
}

// What a user does elsewhere before building: the tools prepared and Claude Code
// given an API key in Settings, and prospects found on the Discover screen, of each
// business type in `industries`.
void prepare_tools_access_and_prospects(DesktopApp& app, std::vector<std::string> const& industries = {"plumber"}) {
    for (auto tool : {"node", "claude", "codex", "ollama"}) {
        auto installed = ok(app, "tool_install", {{"name", tool}});
        if (installed["ok"] != true) throw std::runtime_error(std::string(tool) + ": " + installed.dump());
    }
    ok(app, "set_engine_auth_mode", {{"engine", "claude"}, {"mode", "api_key"}});
    ok(app, "set_provider_key", {{"provider", "anthropic"}, {"key", "sk-ant-offline-test"}});
    for (auto const& industry : industries)
        ok(app, "engine",
           {{"args",
             {"discover", "--location=Brookhaven", "--locations=Brookhaven", "--industry=" + industry, "--limit", "10",
              "--provider=osm", "--radius-km=", "--google-strategy=smart"}}});
    // The full website check grades each website, which puts the prospect up for a build.
    auto listed = Json::parse(ok(app, "engine", {{"args", {"list", "--limit", "300"}}}).get<std::string>());
    for (auto const& prospect : listed)
        ok(app, "engine", {{"args", {"crawl-website", "--id", prospect["id"].get<std::string>()}}});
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

void show_log(DesktopApp& app) {
    scroll_to_top(app);
    app.page().run(R"(
        document.querySelector("[data-testid=job-log-body]").closest("section").scrollIntoView({block: "nearest"});
    )");
}

// How the live log and the switcher share the log's column: whether the switcher
// is open, the width of a log line and of 45 characters in the log's own font, how
// far the switcher reaches over the log, and whether its close button takes a click.
Json log_and_switcher(WebDriverSession& page) {
    return page.run(R"(
        const body = document.querySelector("[data-testid=job-log-body]");
        const line = body.querySelector(":scope > div");
        const probe = document.createElement("span");
        probe.style.cssText = "position: absolute; visibility: hidden; white-space: pre";
        probe.textContent = "0".repeat(45);
        line.appendChild(probe);
        const characters = probe.getBoundingClientRect().width;
        probe.remove();
        const aside = document.querySelector("aside[aria-label='Build switcher']");
        const close = aside.querySelector("button[aria-label='Close build switcher']").getBoundingClientRect();
        const hit = document.elementFromPoint(close.left + close.width / 2, close.top + close.height / 2);
        return {
          open: aside.getAttribute("aria-hidden") === "false",
          column: aside.parentElement.getBoundingClientRect().width,
          log: body.closest("section").getBoundingClientRect().width,
          line: line.getBoundingClientRect().width,
          characters,
          overlap: Math.max(0, body.getBoundingClientRect().right - aside.getBoundingClientRect().left),
          closable: aside.contains(hit),
        };
    )");
}

// Closes the switcher and opens it again with its button, as a user does with a
// job selected, and waits until its panel has finished sliding in.
void reopen_switcher(WebDriverSession& page) {
    auto settled = [&](bool open) {
        return eventually([&] {
            return page.run(R"(
                const aside = document.querySelector("aside[aria-label='Build switcher']");
                return aside.getAttribute("aria-hidden") === String(!arguments[0]) && aside.getAnimations().length === 0;
            )",
                            Json::array({open})) == true;
        });
    };
    click(page, "//button[@aria-label='Close build switcher']");
    EXPECT_TRUE(settled(false)) << "the switcher did not finish closing";
    click(page, "//button[@aria-label='Open build switcher']");
    EXPECT_TRUE(settled(true)) << "the switcher did not finish opening";
}

// Where the live log's text sits in its column once the switcher is open: the
// column's and the main area's sideways scroll, how far the main area's content
// reaches beyond its width, and how far the log card and its first line start
// from the column's left edge (beside the card's padding for the line).
Json log_placement(WebDriverSession& page) {
    return page.run(R"(
        const body = document.querySelector("[data-testid=job-log-body]");
        const card = body.closest("section");
        const column = document.querySelector("aside[aria-label='Build switcher']").parentElement;
        const left = column.getBoundingClientRect().left;
        return {
          columnScrollLeft: column.scrollLeft,
          mainScrollLeft: document.querySelector("main").scrollLeft,
          mainOverflow: document.querySelector("main").scrollWidth - document.querySelector("main").clientWidth,
          card: card.getBoundingClientRect().left - left,
          line: body.querySelector(":scope > div").getBoundingClientRect().left - left,
          padding: parseFloat(getComputedStyle(body).paddingLeft) + card.clientLeft,
        };
    )");
}

void expect_log_in_place(WebDriverSession& page, std::string const& where) {
    auto placed = log_placement(page);
    EXPECT_EQ(placed["columnScrollLeft"], 0)
        << "the log's column is scrolled sideways " << where << ": " << placed.dump();
    EXPECT_EQ(placed["mainScrollLeft"], 0) << "the main area is scrolled sideways " << where << ": " << placed.dump();
    EXPECT_LE(placed["mainOverflow"].get<double>(), 0)
        << "the main area is wider than the window leaves it " << where << ": " << placed.dump();
    EXPECT_NEAR(placed["card"].get<double>(), 0, 1) << "the log card is shifted " << where << ": " << placed.dump();
    EXPECT_NEAR(placed["line"].get<double>(), placed["padding"].get<double>(), 1)
        << "the log's text does not start where its card does " << where << ": " << placed.dump();
}

// The names in the launch panel's prospect list that are narrower than their longest
// word, so broken inside a word, each with that word's width.
Json names_broken_inside_words(WebDriverSession& page) {
    return page.run(R"(
        const broken = [];
        for (const name of document.querySelectorAll("ul[aria-label='Prospects to build'] label > span > span:first-child")) {
          const probe = document.createElement("span");
          probe.style.cssText = "position: absolute; visibility: hidden; white-space: pre";
          let longest = 0;
          for (const word of name.textContent.split(/\s+/)) {
            probe.textContent = word;
            name.appendChild(probe);
            longest = Math.max(longest, probe.getBoundingClientRect().width);
            probe.remove();
          }
          const width = name.getBoundingClientRect().width;
          if (width + 0.5 < longest) broken.push({ name: name.textContent, width, longest });
        }
        return broken;
    )");
}

// What of the job list's header (its search field and "Clear finished") reaches beyond
// the list's panel, or a search field squeezed below 7 rem.
Json jobs_header_overflow(WebDriverSession& page) {
    return page.run(R"(
        const panel = document.querySelector("section[aria-label=Jobs]").getBoundingClientRect();
        const search = document.querySelector("input[aria-label='Search builds by name or id']");
        const clear = [...document.querySelectorAll("section[aria-label=Jobs] button")]
          .find((button) => button.innerText.trim() === "Clear finished");
        const out = [];
        for (const [name, element] of [["search", search], ["clear", clear]]) {
          const box = element.getBoundingClientRect();
          if (box.left < panel.left || box.right > panel.right) out.push({ name, left: box.left, right: box.right, panel });
        }
        if (search.getBoundingClientRect().width < 112) out.push({ name: "search", width: search.getBoundingClientRect().width });
        return out;
    )");
}

// Narrows the in-app browser to its least width from the keyboard, as far as its
// resize handle goes.
void narrow_browser_to_its_least(WebDriverSession& page) {
    std::string const shift = "\uE008", arrow_right = "\uE014";
    auto handle = page.find_element("//*[@role='separator' and @aria-label='Resize browser panel']");
    std::string keys = shift;
    for (int press = 0; press < 4; ++press) keys += arrow_right;
    page.type(handle, keys);
    auto width = [&] {
        return page.run("return document.querySelector(\"[aria-label='Resize browser panel']\").ariaValueNow;");
    };
    EXPECT_TRUE(eventually([&] { return width() == "360"; })) << "the browser is " << width() << " px wide";
}

// The open switcher leaves the log's lines at least 45 characters wide, and a way to close it.
void expect_readable_log_with_switcher_open(WebDriverSession& page, std::string const& where) {
    auto shown = log_and_switcher(page);
    ASSERT_EQ(shown["open"], true) << "the switcher is closed " << where;
    EXPECT_GE(shown["line"].get<double>(), shown["characters"].get<double>())
        << "a log line holds fewer than 45 characters " << where << ": " << shown.dump();
    EXPECT_EQ(shown["closable"], true) << "the switcher's close button is out of reach " << where;
}

}  // namespace

TEST(BuildStudioScreen, TwoBuildsLaunchedByClickingOneStoppedTheOtherBuildsADemoThatOpensAndTheMenuListsBoth) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    auto hold = services.hold_builds();
    DesktopApp app(desktop, services.settings());
    auto& page = app.page();
    prepare_tools_access_and_prospects(app);
    e2e::sign_in_by_clicking(app);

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
    ASSERT_TRUE(
        eventually([&] { return card_shows(page, stopped, "Building") && card_shows(page, built, "Building"); }, 120s))
        << card_text(page, stopped) << " | " << card_text(page, built) << "; see " << app.log();
    for (auto const& name : {stopped, built}) {
        click(page, job_card(name));
        EXPECT_TRUE(eventually(
            [&] {
                return log_text(page, name).find("Waiting for the go-ahead to write the site") != std::string::npos;
            },
            120s))
            << log_text(page, name);
        EXPECT_NE(log_text(page, name).find("Reading the build skill for " + name), std::string::npos)
            << log_text(page, name);
    }
    scroll_to_top(app);
    keep_page_picture(page, "build-studio-two-running.png");
    // Two builds launched together open the switcher beside the live log. At
    // each window size: the prospect list at the top, then the log and the
    // switcher (under the launch panel in a narrow window), the log's lines
    // whole beside the switcher.
    e2e::at_each_window_size(desktop, app, [&](e2e::WindowSize const& size) {
        scroll_to_top(app);
        page.run(R"(
            document.querySelector("ul[aria-label='Prospects to build']").scrollIntoView({block: "nearest"});
        )");
        keep_page_picture(page, "build-studio-two-running-" + size.name + ".png");
        show_log(app);
        keep_page_picture(page, "build-studio-log-and-switcher-" + size.name + ".png");
        expect_readable_log_with_switcher_open(page, "at the " + size.name + " size");
        EXPECT_EQ(log_and_switcher(page)["overlap"], 0)
            << "the open switcher covers the live log at the " << size.name << " size";
    });

    click(page, job_card(stopped) + button_path("Stop"));
    ASSERT_TRUE(eventually([&] { return card_shows(page, stopped, "Stopped"); }, 60s)) << card_text(page, stopped);
    EXPECT_TRUE(card_shows(page, built, "Building")) << card_text(page, built);

    std::ofstream(hold).put('\n');
    ASSERT_TRUE(eventually([&] { return card_shows(page, built, "Done"); }, 120s))
        << card_text(page, built) << "; see " << app.log();
    click(page, job_card(built));
    EXPECT_TRUE(eventually([&] {
        return log_text(page, built).find("✓ build finished (exit 0)") != std::string::npos;
    })) << log_text(page, built);
    EXPECT_NE(log_text(page, built).find("Registering the demo"), std::string::npos) << log_text(page, built);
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
        address = page.run(
                          "const bar = document.querySelector('[aria-label^=\"Address bar\"]');"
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
    e2e::keep_screen_picture(desktop, "build-studio-demo-open.png", 5s);

    // Beside the browser the column is narrow: the log keeps all of it and the
    // switcher (open since the launch) lies over the log's side. At the window's
    // smallest the browser, at its widest there, leaves the page too little for 45
    // of the log's characters whatever lies beside them; the user narrows it.
    e2e::at_each_window_size(desktop, app, [&](e2e::WindowSize const& size) {
        // The browser brings its width within the window's bounds on the frame after the resize.
        auto browser_width = [&] {
            return page.run(R"(
                const width = Number(document.querySelector("[aria-label='Resize browser panel']").ariaValueNow);
                return [width, Math.max(360, innerWidth - 380)];
            )");
        };
        EXPECT_TRUE(eventually([&] {
            auto width = browser_width();
            return width[0] <= width[1];
        })) << "the browser's width and its bound: "
            << browser_width().dump();
        show_log(app);
        keep_page_picture(page, "build-studio-log-and-switcher-beside-browser-" + size.name + ".png");
        page.run(R"(
            document.querySelector("ul[aria-label='Prospects to build']").scrollIntoView({block: "nearest"});
        )");
        keep_page_picture(page, "build-studio-prospects-beside-browser-" + size.name + ".png");
        EXPECT_EQ(names_broken_inside_words(page), Json::array())
            << "prospect names broken inside their words beside the browser at the " << size.name << " size";
        page.run(R"(document.querySelector("section[aria-label=Jobs]").scrollIntoView({block: "nearest"});)");
        keep_page_picture(page, "build-studio-jobs-beside-browser-" + size.name + ".png");
        EXPECT_EQ(jobs_header_overflow(page), Json::array()) << "beside the browser at the " << size.name << " size";
        show_log(app);
        reopen_switcher(page);
        keep_page_picture(page, "build-studio-log-and-switcher-reopened-beside-browser-" + size.name + ".png");
        expect_log_in_place(page, "after the switcher opens beside the browser at the " + size.name + " size");
        auto shown = log_and_switcher(page);
        EXPECT_EQ(shown["log"], shown["column"])
            << "the switcher takes a strip from a column with no room for it at the " << size.name
            << " size: " << shown.dump();
        if (size.name == e2e::minimum_window_size.name) {
            narrow_browser_to_its_least(page);
            show_log(app);
            keep_page_picture(page, "build-studio-log-and-switcher-beside-narrowed-browser-minimum.png");
        }
        expect_readable_log_with_switcher_open(page, "beside the browser at the " + size.name + " size");
    });
}

// What a tick brings above the prospect list (the Agent box's notes on a rebuild chosen
// for Codex) never moves the rows: three quick clicks, each where its row was before the
// first, tick all three.
TEST(BuildStudioScreen, ThreeQuickTicksAtTheRowsFirstPlacesTickAllThreeWhileNotesAppearAbove) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    OfflineServices services(desktop);
    DesktopApp app(desktop, services.settings());
    auto& page = app.page();
    // Brookhaven's plumbers and bakers: two rebuilds and two first sites to build.
    prepare_tools_access_and_prospects(app, {"plumber", "bakeries"});
    e2e::sign_in_by_clicking(app);

    click(page, "//nav[@aria-label='Primary']//button[@aria-label='Build Studio']");
    std::string const list = "//ul[@aria-label='Prospects to build']";
    ASSERT_TRUE(wait_for_element(page, list + "/li[3]")) << e2e::page_text(page);
    click(page, button_path("Codex"));
    scroll_to_top(app);
    // Three rows, a rebuild that has no site analysis first: ticking it brings both notes.
    auto rows = page.run(R"(
        const rows = [...document.querySelectorAll("ul[aria-label='Prospects to build'] > li")];
        const rebuilds = rows.filter((row) => row.innerText.includes("analysis needed"));
        const chosen = [rebuilds[0], ...rows.filter((row) => row !== rebuilds[0])].slice(0, 3);
        return chosen.map((row) => {
          const box = row.querySelector("input[type=checkbox]").getBoundingClientRect();
          return { name: row.querySelector("label span span").innerText, x: box.left + box.width / 2,
                   y: box.top + box.height / 2, rebuild: row.innerText.includes("analysis needed") };
        });
    )");
    ASSERT_EQ(rows.size(), 3U) << rows.dump();
    ASSERT_EQ(rows[0]["rebuild"], true) << "no rebuild candidate to tick: " << rows.dump();
    auto height = page.run("return innerHeight;").get<double>();
    for (auto const& row : rows) ASSERT_LT(row["y"].get<double>(), height) << "a row is out of sight: " << rows.dump();
    keep_page_picture(page, "build-studio-before-quick-ticks.png");

    auto [left, top] = desktop.x().position(app.main_window());
    for (auto const& row : rows) {
        desktop.x().move_pointer(left + int(row["x"].get<double>()), top + int(row["y"].get<double>()));
        desktop.x().button(true);
        desktop.x().button(false);
    }

    auto ticked = [&] {
        return page.run(R"(
            return [...document.querySelectorAll("ul[aria-label='Prospects to build'] > li")]
              .filter((row) => row.querySelector("input[type=checkbox]").checked)
              .map((row) => row.querySelector("label span span").innerText);
        )");
    };
    Json wanted = Json::array();
    for (auto const& row : rows) wanted.push_back(row["name"]);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(eventually([&] {
        auto now = ticked();
        std::sort(now.begin(), now.end());
        return now == wanted;
    })) << "ticked "
        << ticked().dump() << ", aimed at " << wanted.dump();
    EXPECT_TRUE(wait_for_element(page, button_path("Build 3 sites"), 20s)) << e2e::page_text(page);
    auto text = e2e::page_text(page);
    EXPECT_NE(text.find("Claude is the native path for rebuilds"), std::string::npos) << text;
    EXPECT_NE(text.find("no recent site analysis saved"), std::string::npos) << text;
    // Each row is where it was when the user aimed at it.
    auto placed = page.run(R"(
        return [...document.querySelectorAll("ul[aria-label='Prospects to build'] > li")].map((row) => {
          const box = row.querySelector("input[type=checkbox]").getBoundingClientRect();
          return { name: row.querySelector("label span span").innerText, y: box.top + box.height / 2 };
        });
    )");
    for (auto const& row : rows) {
        for (auto const& now : placed) {
            if (now["name"] == row["name"]) {
                EXPECT_NEAR(now["y"].get<double>(), row["y"].get<double>(), 1) << row["name"] << " moved";
            }
        }
    }
    keep_page_picture(page, "build-studio-after-quick-ticks.png");
}
