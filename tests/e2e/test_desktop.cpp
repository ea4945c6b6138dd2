// The real application on a private desktop: window, web view, page-side
// interface, status-bar item, dialogs and exits, driven as a user, a window
// manager and a panel would drive them.

#include "e2e/accessibility.hpp"
#include "e2e/desktop.hpp"
#include "e2e/outside_page.hpp"
#include "e2e/pictures.hpp"
#include "e2e/system_tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <thread>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;

namespace {

// Separators are written as "---" so that one vector comparison checks the labels, their order and
// where the separators stand.
std::vector<std::string> visible_labels(std::vector<e2e::MenuEntry> const& entries) {
    std::vector<std::string> labels;
    for (auto const& entry : entries) labels.push_back(entry.separator ? "---" : entry.label);
    return labels;
}

}  // namespace

// Runs a table of calls through one application instance, so a case must not leave anything behind
// that changes a later one. Each call goes through `invoke`, whose answer holds `ok` and `value`,
// and for failures a `type` as well.
TEST(Desktop, ThePageCallsCommandsAndFailuresArriveAsBareMessages) {
    DesktopApp app(Desktop::shared());
    struct Case {
        std::string command;
        Json args;
        bool ok;
        Json value;
    };
    // The wording separates two refusals: an unknown command is "not found", while a blocked one
    // is "not allowed by ACL". The last case carries a quote and U+2028, which JSON allows raw
    // inside a string but older JavaScript literals did not, so careless escaping in either
    // direction would change the echoed text. The version string is repeated in other tests of
    // this file and has to change with them.
    std::vector<Case> cases{
        {"plugin:app|version", Json::object(), true, "0.1.31"},
        {"plugin:app|name", Json::object(), true, "Zandrel"},
        {"plugin:app|identifier", Json::object(), true, "app.zandrel.desktop"},
        {"no_such_command", Json::object(), false, "command no_such_command not found"},
        {"plugin:dialog|save", Json::object(), false, "Command plugin:dialog|save not allowed by ACL"},
        {"plugin:window|close", Json::object(), false, "Command plugin:window|close not allowed by ACL"},
        // Values go both ways as JSON, whatever they hold.
        {"plugin:opener|open_url", Json{{"url", "ftp://example.invalid/\"quote\u2028"}}, false,
         "Not allowed to open url ftp://example.invalid/\"quote\u2028"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = app.invoke(c.command, c.args);
        EXPECT_EQ(answer["ok"], c.ok) << answer.dump();
        EXPECT_EQ(answer["value"], c.value) << answer.dump();
        // Comparing `value` alone already proves a success; for a failure the type check adds that
        // the page gets a plain string and not an error object wrapped around it.
        if (!c.ok) {
            EXPECT_EQ(answer["type"], "string") << "a failure is the message itself";
        }
    }
    // The paths differ from machine to machine, so only the presence of the keys is checked, not
    // their values.
    auto paths = app.invoke("app_paths");
    ASSERT_EQ(paths["ok"], true) << paths.dump();
    for (auto key : {"buildSettings", "dbPath", "repoRoot", "sitesDir"})
        EXPECT_TRUE(paths["value"].contains(key)) << key;
}

// Subscribes twice to one event and then undoes the first subscription, so that the second
// listener acts as the control: it shows that the later event really was delivered.
TEST(Desktop, EventsReachTheirListenersUntilTheyUnlisten) {
    DesktopApp app(Desktop::shared());
    // The driver passes its completion callback as the last argument. Calling it only after both
    // `listen` promises resolve keeps the menu choice below from firing before the listeners
    // exist. Results are kept on `window` because later scripts run as separate calls.
    app.page().run_async(R"(
        const done = arguments[arguments.length - 1];
        window.__heard = { first: [], second: [] };
        Promise.all([
          window.__ZANDREL__.listen("tray:check-updates", (e) => window.__heard.first.push(e)),
          window.__ZANDREL__.listen("tray:check-updates", (e) => window.__heard.second.push(e)),
        ]).then(([unlistenFirst]) => { window.__unlistenFirst = unlistenFirst; done(true); });
    )");
    // Fetches the arrays anew on each call, which the polling below depends on; a stored copy
    // would never grow.
    auto heard = [&] { return app.page().run("return window.__heard;"); };

    ASSERT_TRUE(Desktop::shared().watcher().choose(app.status_item(), "Check for updates"));
    ASSERT_TRUE(eventually([&] { return heard()["first"].size() == 1 && heard()["second"].size() == 1; }))
        << heard().dump();
    auto event = heard()["first"][0];
    EXPECT_EQ(event["event"], "tray:check-updates");
    EXPECT_TRUE(event["payload"].is_null());

    app.page().run("window.__unlistenFirst();");
    ASSERT_TRUE(Desktop::shared().watcher().choose(app.status_item(), "Check for updates"));
    // Waiting for the second listener's second event comes before the check on the first one.
    // Without the wait, a count of 1 could merely mean that the event had not arrived yet.
    ASSERT_TRUE(eventually([&] { return heard()["second"].size() == 2; })) << heard().dump();
    EXPECT_EQ(heard()["first"].size(), 1u) << "an undone subscription hears nothing more";
}

// Tries to leave the page by link, form and script, then checks the result from three sides: the
// document, the outside server and the command interface. The script navigations sit in zero
// timeouts so that they start after the injected script has returned.
TEST(Desktop, TheMainViewNeverLeavesTheApplicationsOwnPages) {
    DesktopApp app(Desktop::shared());
    e2e::OutsidePage outside("<!doctype html><title>outside</title><p>outside</p>");
    auto page = app.page().run("return location.href;").get<std::string>();
    // Guards the comparison further down: if the page started somewhere else, finding it unchanged
    // would prove nothing.
    ASSERT_TRUE(page.starts_with("zandrel://localhost/")) << page;
    // A plain link, a form and a script would each take the page elsewhere.
    app.page().run(R"(
        const [url] = arguments;
        window.__stayed = true;
        const link = document.createElement("a");
        link.href = url + "link";
        document.body.appendChild(link);
        link.click();
        const form = document.createElement("form");
        form.action = url + "form";
        document.body.appendChild(form);
        form.submit();
        setTimeout(() => { window.location.href = url + "script"; }, 0);
        setTimeout(() => { window.location.href = "about:blank"; }, 0);
        return null;
    )",
                   Json::array({outside.url()}));
    // Time for any of them to go through: then the page would be another one.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The marker lives on the page's `window` and is lost with the document, so even a reload that
    // ends at the same address is noticed.
    EXPECT_EQ(app.page().run("return window.__stayed === true ? location.href : 'another page';"), page);
    // Catches a navigation that was begun and dropped later: the page would still be in place, but
    // the outside server would have counted a request.
    EXPECT_EQ(outside.requests(), 0u) << "nothing was even asked of the outside site";
    EXPECT_EQ(app.invoke("plugin:app|version")["value"], "0.1.31");
}

// Reads the item as a panel does, through the properties and menu it publishes. A missing property
// reads as an empty string, so it shows up as a failed comparison, except for the label, where
// empty is the expected value.
TEST(Desktop, TheStatusBarItemCarriesItsIdTooltipIconAndMenu) {
    DesktopApp app(Desktop::shared());
    auto& watcher = Desktop::shared().watcher();
    auto properties = watcher.properties(app.status_item());
    EXPECT_EQ(properties.value("Id", ""), "zandrel-tray");
    EXPECT_EQ(properties.value("Title", ""), "Zandrel") << "the tooltip is the indicator's title";
    EXPECT_EQ(properties.value("Status", ""), "Active");
    EXPECT_EQ(properties.value("XAyatanaLabel", ""), "") << "no title while no job is active";
    // The icon is published as a folder and a name without extension, so the file is found by
    // joining the two and adding ".png".
    auto icon =
        std::filesystem::path(properties.value("IconThemePath", "")) / (properties.value("IconName", "") + ".png");
    ASSERT_TRUE(std::filesystem::exists(icon)) << icon;
    EXPECT_EQ(e2e::png_size(icon), std::make_pair(32, 32));

    auto menu = watcher.menu(app.status_item());
    EXPECT_EQ(visible_labels(menu), (std::vector<std::string>{"Open Zandrel", "Check for updates", "---", "Recent jobs",
                                                              "No recent jobs", "---", "Quit"}));
    // Separators are skipped, leaving five flags for the seven menu rows. The two disabled ones
    // are the "Recent jobs" heading and its "No recent jobs" placeholder.
    std::vector<bool> enabled;
    for (auto const& entry : menu)
        if (!entry.separator) enabled.push_back(entry.enabled);
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false, true}));
}

// Starts the application as a plain child process instead of through `DesktopApp`, so nothing here
// drives the page: the docking request and the exit status are the only evidence.
TEST(Desktop, WithNoStatusNotifierHostTheItemFallsBackToTheSystemTrayAndTheApplicationRunsOn) {
    auto& desktop = Desktop::shared();
    // A session bus of its own, where no status-notifier watcher runs, with a
    // runtime folder of its own for the services it starts on demand, so that
    // theirs do not take the places of the shared desktop's.
    auto runtime = desktop.root() / "hostless-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The runtime folder has to be set on the bus daemon itself, because services it starts on
    // demand inherit the daemon's environment.
    auto bus_environment = e2e::current_environment();
    bus_environment["XDG_RUNTIME_DIR"] = runtime.string();
    // The 3 in `--print-address=3` and the 3 passed to `start` are the same descriptor: the daemon
    // writes its address there and `read_report` picks it up. `--nofork` keeps the daemon as the
    // direct child instead of letting it detach.
    auto bus =
        e2e::ChildProcess::start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=3"},
                                 bus_environment, 3, (desktop.root() / "hostless-dbus.log").string());
    auto bus_address = bus.read_report(std::chrono::seconds(30));
    ASSERT_TRUE(bus_address) << "dbus-daemon did not start";

    // The application keeps the shared desktop's display but gets the private bus, so it can draw
    // windows there without reaching the shared status-notifier watcher.
    auto environment = desktop.environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = *bus_address;
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    // The data folders a GNOME session lists, as a user starting the
    // application from one has them; they lengthen the icon search path.
    environment["XDG_DATA_DIRS"] = "/usr/share/gnome:/usr/local/share:/usr/share";
    // Created before the application starts, so that a tray is already present when the item looks
    // for one.
    e2e::SystemTray tray(environment.at("DISPLAY"));
    auto log = desktop.root() / "hostless-app.log";
    auto app = e2e::ChildProcess::start(ZANDREL_APP, {}, environment, std::nullopt, log.string());

    // The icon asks to dock while the item falls back to it; the exit request is
    // handled on the main loop only once that fallback has finished.
    ASSERT_TRUE(tray.wait_for_icon(std::chrono::seconds(60))) << "no icon asked the tray to dock it; see " << log;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), std::optional<int>(0)) << "see " << log;
}

// Follows one window handle through two rounds of hiding and showing. Since the same handle must
// become viewable again, closing may only hide the window; destroying and recreating it would fail
// the test.
TEST(Desktop, ClosingHidesTheWindowAndTheMenuOrASecondLaunchShowsItAgain) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    auto window = app.main_window();
    ASSERT_TRUE(desktop.x().viewable(window));

    desktop.x().request_close(window);
    ASSERT_TRUE(eventually([&] { return !desktop.x().viewable(window); }));
    EXPECT_TRUE(app.process().running());
    EXPECT_EQ(app.invoke("plugin:app|version")["value"], "0.1.31") << "the page lives on while hidden";

    ASSERT_TRUE(desktop.watcher().choose(app.status_item(), "Open Zandrel"));
    ASSERT_TRUE(eventually([&] { return desktop.x().viewable(window); }));

    // Hides the window again, since otherwise it would already be viewable and the second launch
    // would have nothing to prove.
    desktop.x().request_close(window);
    ASSERT_TRUE(eventually([&] { return !desktop.x().viewable(window); }));
    // Taken before the second launch as a baseline: a second full application would register a
    // status item of its own and change this value.
    auto items_before = desktop.watcher().registrations();
    auto second = e2e::ChildProcess::start(ZANDREL_APP, {}, desktop.environment(), std::nullopt,
                                           (desktop.root() / "second-launch.log").string());
    EXPECT_EQ(second.wait(std::chrono::seconds(30)), std::optional<int>(0)) << "the second launch hands over and ends";
    ASSERT_TRUE(eventually([&] { return desktop.x().viewable(window); }));
    EXPECT_EQ(desktop.watcher().registrations(), items_before) << "no second application started";
    EXPECT_TRUE(app.process().running());
}

// Each case ends its application, so every pass through the loop starts a fresh one.
TEST(Desktop, EveryExitRequestWithoutActiveBuildsEndsTheApplication) {
    struct Case {
        std::string name;
        std::function<void(DesktopApp&)> request;
        int status;
    };
    // The page's exit uses code 3 so that a status passed through from the page can be told from
    // the ordinary 0 of the other requests.
    std::vector<Case> cases{
        {"the status-bar Quit",
         [](DesktopApp& app) { ASSERT_TRUE(Desktop::shared().watcher().choose(app.status_item(), "Quit")); }, 0},
        {"SIGTERM", [](DesktopApp& app) { app.process().signal(SIGTERM); }, 0},
        {"SIGINT", [](DesktopApp& app) { app.process().signal(SIGINT); }, 0},
        {"the page's exit with a code",
         [](DesktopApp& app) {
             // The page may go with the process before the driver hears back.
             try {
                 // Returns null rather than the promise from `invoke`, because a driver waits for
                 // a returned promise to settle and this one may never do so once the process is
                 // gone.
                 app.page().run("window.__ZANDREL__.invoke('plugin:process|exit', { code: 3 }); return null;");
             } catch (std::exception const&) {
             }
         },
         3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopApp app(Desktop::shared());
        // A failed ASSERT inside a request returns only from that lambda, so the exit status is
        // still awaited and reported.
        c.request(app);
        EXPECT_EQ(app.wait_exit(), std::optional<int>(c.status)) << "see " << app.log();
    }
}

// Both keys are tried in one application, one dialog after the other: Return must answer true, as
// the OK button does, and Escape false.
TEST(Desktop, AMessageDialogAnswersWithTheButtonTheUserPressed) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    struct Case {
        std::string key;
        bool answer;
    };
    for (auto const& c : std::vector<Case>{{"Return", true}, {"Escape", false}}) {
        SCOPED_TRACE(c.key);
        // The script stores the answer on `window` and returns at once; waiting for it here would
        // block the test before it could press a key. A rejected call is stored as a "failed: ..."
        // string, which ends the wait below and matches neither expected boolean.
        app.page().run(R"(
            window.__answer = undefined;
            window.__ZANDREL__.invoke("plugin:dialog|message", {
              title: "Go on?", message: "The next step starts.", kind: "warning",
              okButtonLabel: "Go_on", cancelButtonLabel: "Stop",
            }).then((value) => { window.__answer = value; }, (error) => { window.__answer = "failed: " + error; });
            return null;
        )");
        std::optional<unsigned long> dialog;
        // The window may exist before it is shown, so both conditions are polled, and the handle
        // found last stays in `dialog` for the key press.
        ASSERT_TRUE(eventually([&] {
            dialog = desktop.x().find_window(app.process().pid(), "Go on?");
            return dialog && desktop.x().viewable(*dialog);
        }));
        desktop.x().focus(*dialog);
        desktop.x().press_key(c.key);
        // An unanswered `undefined` reaches the test as null, whereas a false answer does not, so
        // Escape ends this wait as well.
        ASSERT_TRUE(eventually([&] { return !app.page().run("return window.__answer;").is_null(); }));
        EXPECT_EQ(app.page().run("return window.__answer;"), c.answer);
        // The next round searches by the same title, so this dialog has to be gone first or its
        // leftover window could be taken for the new one.
        EXPECT_TRUE(eventually([&] { return !desktop.x().find_window(app.process().pid(), "Go on?"); }));
    }
}

// Lays a 40-pixel strip across the top of the page with a 100-pixel button at its left end, then
// makes the same drag from each: the button must hold the window still and the strip must move it.
TEST(Desktop, PressingADragRegionMovesTheWindowAndItsUnmarkedChildrenDoNot) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    app.page().run(R"(
        const strip = document.createElement("div");
        strip.setAttribute("data-zandrel-drag-region", "");
        strip.style.cssText = "position:fixed;left:0;top:0;width:100%;height:40px;z-index:2147483647;background:#345";
        const button = document.createElement("button");
        button.textContent = "inside";
        button.style.cssText = "position:absolute;left:0;top:0;width:100px;height:40px";
        strip.appendChild(button);
        document.body.appendChild(strip);
        window.__presses = 0;
        document.addEventListener("mousedown", () => { window.__presses += 1; });
        return null;
    )");
    auto window = app.main_window();
    // Counts the presses made so far, to be matched with the page's own `__presses`, which goes up
    // on every mousedown that reaches the document.
    int presses = 0;
    // Takes page offsets and adds the window's current position, read afresh on each call because
    // an earlier drag may have moved the window.
    auto drag_from = [&](int x, int y) {
        auto [left, top] = desktop.x().position(window);
        desktop.x().move_pointer(left + x, top + y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.x().button(true);
        // The drag starts once the page has seen the press and the core has handled what the
        // page sent about it: the page's messages are handled in order, so the answer to a
        // later one means the earlier one was handled.
        ++presses;
        ASSERT_TRUE(eventually([&] { return app.page().run("return window.__presses;") == presses; }));
        ASSERT_TRUE(app.invoke("plugin:app|version")["ok"].get<bool>());
        // Ten steps of 12 and 8 pixels add up to 120 across and 80 down; the expected position at
        // the end of the test is built from these totals.
        for (int step = 1; step <= 10; ++step) {
            desktop.x().move_pointer(left + x + step * 12, top + y + step * 8);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        desktop.x().button(false);
    };

    auto start = desktop.x().position(window);
    drag_from(50, 20);  // on the button
    // Leaves time for an unwanted move to show; checking at once could pass before the window had
    // reacted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(desktop.x().position(window), start) << "a control inside a drag region keeps its clicks";

    drag_from(600, 20);  // on the strip itself
    // From a start of (100, 50), for example, the window must settle at (220, 130). It is polled
    // because the move may finish after the button is released.
    EXPECT_TRUE(eventually([&] {
        return desktop.x().position(window) == std::make_pair(start.first + 120, start.second + 80);
    })) << desktop.x().position(window).first
        << "," << desktop.x().position(window).second;
}

// Opens the context menu first on bare page and then on a text field, reading the menus through
// the accessibility interface and collecting their labels for the checks at the end.
TEST(Desktop, ThePagesMenuOffersNoNavigationWhileTextFieldsKeepTheirEditing) {
    auto& desktop = Desktop::shared();
    e2e::Accessibility screen_reader(desktop.bus_address());
    // `NO_AT_BRIDGE` set to 0 leaves the toolkit's accessibility bridge on, without which the
    // application's menus could not be read from outside.
    DesktopApp app(desktop, {{"NO_AT_BRIDGE", "0"}});
    // A text field and a bare patch of page, above everything the interface draws.
    app.page().run(R"(
        window.__menus = 0;
        document.addEventListener("contextmenu", () => { window.__menus += 1; });
        const field = document.createElement("input");
        field.value = "some text";
        field.style.cssText = "position:fixed;left:20px;top:200px;width:300px;height:40px;z-index:99999";
        const bare = document.createElement("div");
        bare.style.cssText = "position:fixed;left:20px;top:300px;width:300px;height:100px;z-index:99999;background:#345";
        document.body.append(field, bare);
        return null;
    )");
    auto [left, top] = desktop.x().position(app.main_window());
    auto asked = [&] { return app.page().run("return window.__menus;").get<int>(); };
    // Gathers labels from every reading over both clicks, so a navigation entry fails the test
    // even if its menu was open for just one of the readings.
    std::set<std::string> seen;
    auto shown = [&] {
        auto menus = screen_reader.menus(app.process().pid());
        for (auto const& menu : menus) seen.insert(menu.begin(), menu.end());
        return menus;
    };

    // The bare patch spans 20 to 320 across and 300 to 400 down, so (170, 350) is its centre. The
    // later click at (170, 220) is the centre of the text field in the same way.
    desktop.x().move_pointer(left + 170, top + 350);
    desktop.x().secondary_click();
    // Confirms that the click reached the page; otherwise a missing menu might only mean that the
    // click went astray.
    ASSERT_TRUE(eventually([&] { return asked() == 1; })) << "the page heard no menu request";
    (void)shown();
    // A menu left open by the bare page would take this click and close instead.
    desktop.x().move_pointer(left + 170, top + 220);
    desktop.x().secondary_click();
    // Each poll also adds to `seen`, and "Paste" marks the field's menu as the one that is open,
    // so the checks below run only after that menu has been read.
    ASSERT_TRUE(eventually(
        [&] {
            auto menus = shown();
            return std::any_of(menus.begin(), menus.end(), [](auto const& menu) {
                return std::find(menu.begin(), menu.end(), "Paste") != menu.end();
            });
        },
        std::chrono::seconds(60)))
        << "the text field's menu did not appear";
    for (auto const* navigation : {"Back", "Forward", "Stop", "Reload"})
        EXPECT_FALSE(seen.contains(navigation)) << navigation;
    EXPECT_TRUE(seen.contains("Copy") && seen.contains("Cut")) << "the field keeps its editing actions";
    // Closes the field's menu, after which a last command shows that the page still answers.
    desktop.x().press_key("Escape");
    EXPECT_EQ(app.invoke("plugin:app|version")["value"], "0.1.31");
}
