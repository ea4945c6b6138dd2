// The window half of bench/year_of_data.sh: the real application on a private
// desktop, as the end-to-end tests drive it, with the store ZANDREL_BENCH_STORE
// (seeded by bench/seed_year.mts) as its data. It opens the Dashboard and the
// Showcase from the rail and prints how long each took to show its content, how
// long a command of the serial line (app_paths) asked for right after the
// Showcase opened waited, the time between frames while the Showcase scrolls
// steadily, and the web process's memory, also after scrolling down the
// Showcase; it keeps screenshots of both screens under the build folder's
// artifacts.

#include "e2e/desktop.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/pictures.hpp"
#include "e2e/user.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Json;

fs::path const source_dir = ZANDREL_SOURCE_DIR;

// The resident memory of the process, in MB, from /proc.
double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The web process the application's view runs in: a child process of it.
pid_t web_process_of(pid_t app) {
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == app) return std::stoi(name);
    }
    return -1;
}

// Clicks a rail section in the page and answers, in ms since the click, when
// the page held the screen (React renders a click's change before the
// click's task ends) and when an element `ready` selects, holding the text
// `words`, had been drawn two frames.
std::string const open_section = R"(
    const [section, ready, words, done] = arguments;
    const there = () => [...document.querySelectorAll(ready)].some((element) => element.textContent.includes(words));
    const started = performance.now();
    document.querySelector(`nav[aria-label='Primary'] button[aria-label='${section}']`).click();
    Promise.resolve().then(() => Promise.resolve()).then(() => {
        const held = there() ? performance.now() - started : null;
        const look = () => {
            if (!there()) return requestAnimationFrame(look);
            requestAnimationFrame(() => requestAnimationFrame(() => done({ started, held, drawn: performance.now() - started })));
        };
        look();
    });
)";

// Waits for the first card picture on screen; ms since `since` (a performance.now()).
std::string const first_picture = R"(
    const [since, done] = arguments;
    const look = () => {
        const shown = [...document.querySelectorAll("img[alt^='Preview of the']")].find((image) => {
            const box = image.getBoundingClientRect();
            return image.complete && image.naturalWidth > 0 && box.bottom > 0 && box.top < innerHeight;
        });
        if (!shown) return requestAnimationFrame(look);
        shown.decode().then(() => requestAnimationFrame(() => done(performance.now() - since)));
    };
    look();
)";

}  // namespace

TEST(YearOfData, ShowcaseAndDashboardInTheWindow) {
    auto const* store = std::getenv("ZANDREL_BENCH_STORE");
    if (!store) GTEST_SKIP() << "ZANDREL_BENCH_STORE names the seeded store";
    auto& desktop = e2e::Desktop::shared();
    e2e::SecretService keyring(desktop);
    e2e::OfflineServices services(desktop);
    auto version = services.settings().at("ZDR_NODE_VERSION");
    auto node_folder = services.app_data() / "toolchain/node";
    fs::create_directories(node_folder);
    fs::create_directory_symlink(source_dir / ".tools/node", node_folder / ("node-v" + version + "-linux-x64"));
    fs::copy_file(store, services.app_data() / "zandrel.sqlite");

    e2e::DesktopApp app(desktop, services.settings());
    e2e::User user(app, "main");
    user.press("Sign in");
    user.wait_for_text("Recent activity", 120s);
    user.press("Done", "//*[@role='dialog'][.//*[normalize-space(.)='Connect your builders']]");
    auto web = web_process_of(app.app_pid());
    ASSERT_GT(web, 0) << "the web process of the application";
    auto report = [&](std::string const& what, double value, std::string const& unit) {
        std::cout << "  " << what << std::string(what.size() < 46 ? 46 - what.size() : 0, ' ') << value << " " << unit
                  << std::endl;
    };
    std::cout << "\nThe window with " << store << std::endl;
    report("web process after the first load", resident_mb(web), "MB");

    // The Dashboard, from another section, so its whole screen is drawn again.
    user.go_to("Deals");
    user.wait_for_text("Open + active deals");
    auto dashboard = app.page().run_async(open_section, Json::array({"Dashboard", "main h2", "Recent activity"}));
    report("Dashboard: rail click to rendered", dashboard["held"].is_number() ? dashboard["held"].get<double>() : -1,
           "ms");
    report("Dashboard: rail click to drawn", dashboard["drawn"].get<double>(), "ms");
    user.wait_for_text("Recent activity");
    e2e::keep_page_picture(app.page(), "year-of-data/dashboard.png");

    // The Showcase: its first cards, its first picture, and a command asked for meanwhile.
    auto const filled_in = std::string("article.ck-demo-card button[title='Open built site']");
    auto opened = app.page().run_async(open_section, Json::array({"Showcase", filled_in, ""}));
    report("Showcase: rail click to rendered", opened["held"].is_number() ? opened["held"].get<double>() : -1, "ms");
    report("Showcase: rail click to its first cards drawn", opened["drawn"].get<double>(), "ms");
    auto waited = app.page().run_async(R"(
        const done = arguments[arguments.length - 1];
        const asked = performance.now();
        window.__ZANDREL__.invoke("app_paths", {}).then(() => done(performance.now() - asked), () => done(-1));
    )");
    report("Showcase: a command asked for then waited", waited.get<double>(), "ms");
    auto picture = app.page().run_async(first_picture, Json::array({opened["started"]}));
    report("Showcase: rail click to the first picture", picture.get<double>(), "ms");
    auto count = [&](std::string const& selector) {
        return app.page()
            .run("return document.querySelectorAll(arguments[0]).length;", Json::array({selector}))
            .get<double>();
    };
    report("Showcase: cards", count("article.ck-demo-card"), "");
    report("Showcase: cards filled in", count(filled_in), "");
    e2e::keep_page_picture(app.page(), "year-of-data/showcase.png");
    report("web process with the Showcase open", resident_mb(web), "MB");

    // A steady scroll down, 40 px a frame, as a wheel or a held arrow key moves it: the time
    // between the frames drawn meanwhile, 240 frames in calls of 60 (a call has 30 s).
    auto const steady_part = std::string(R"(
        const done = arguments[arguments.length - 1];
        const area = document.querySelector("main");
        const gaps = [];
        let last;
        const frame = (now) => {
            if (last !== undefined) gaps.push(now - last);
            last = now;
            if (gaps.length === 60) return done(JSON.stringify(gaps));
            area.scrollBy(0, 40);
            requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
    )");
    std::vector<double> gaps;
    for (int part = 0; part < 4; ++part) {
        for (auto const& gap : Json::parse(app.page().run_async(steady_part).get<std::string>())) {
            gaps.push_back(gap.get<double>());
        }
    }
    std::ranges::sort(gaps);
    report("Showcase: steady scroll, median frame", gaps[gaps.size() / 2], "ms");
    report("Showcase: steady scroll, slowest frame", gaps.back(), "ms");
    report("Showcase: steady scroll, frames over 50 ms",
           static_cast<double>(std::ranges::count_if(gaps, [](double gap) { return gap > 50; })),
           "of " + std::to_string(gaps.size()));

    // Down the Showcase a screen at a time, as a user scrolling through it would, each screen
    // once it has been drawn: to its end, or 40 screens down.
    auto const step = std::string(R"(
        const done = arguments[arguments.length - 1];
        const area = document.querySelector("main");
        const end = area.scrollTop + area.clientHeight >= area.scrollHeight - 2;
        if (!end) area.scrollBy(0, area.clientHeight);
        requestAnimationFrame(() => requestAnimationFrame(() => done(end)));
    )");
    auto scroll_started = std::chrono::steady_clock::now();
    int screens = 0;
    while (screens < 40 && app.page().run_async(step) != true) ++screens;
    report("Showcase: screens scrolled down", screens, "");
    report("Showcase: scrolled in",
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scroll_started).count(), "ms");
    (void)app.page().run_async(first_picture, Json::array({0}));
    report("Showcase: cards filled in after scrolling", count(filled_in), "");
    report("Showcase: pictures held after scrolling", count("img[alt^='Preview of the']"), "");
    report("web process after scrolling the Showcase", resident_mb(web), "MB");
    e2e::keep_page_picture(app.page(), "year-of-data/showcase-scrolled.png");

    // A search that matches nothing, then one for the oldest demo, the list's last card.
    auto const search = std::string("//input[@aria-label='Search showcase sites']");
    user.replace(search, "no-such-site-anywhere");
    user.wait_for_text("Nothing matches");
    e2e::keep_page_picture(app.page(), "year-of-data/showcase-no-match.png");
    user.replace(search, "site-0");
    user.find("//article[contains(@class,'ck-demo-card')][.//button[@title='Open built site']]");
    report("Showcase: cards found for the oldest demo", count("article.ck-demo-card"), "");
    e2e::keep_page_picture(app.page(), "year-of-data/showcase-oldest.png");
}
