// The prospecting screens in the real application on a private desktop, with
// the real data engine on the project's Node.js and the offline mode's
// stand-ins (place search, business websites, sign-in):
// a user discovers businesses, opens one from the Pipeline, notes a call,
// sets a deal, and finds it on the Dashboard and in Deals.

#include "e2e/desktop.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"
#include "e2e/user.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

using e2e::ChildProcess;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::Environment;
using e2e::eventually;
using e2e::Json;
using e2e::User;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path const source_dir = ZANDREL_SOURCE_DIR;
// The project's own pinned Node.js: the application's data engine runs on it.
fs::path const project_node = source_dir / ".tools/node";

// The offline mode's stand-ins, and the project's Node.js linked into the
// application's toolchain folder, so the application runs its data engine
// without an install first.
class ProspectingServices {
public:
    explicit ProspectingServices(Desktop& desktop) : services_(desktop) {
        auto version = services_.settings().at("ZDR_NODE_VERSION");
        auto node_folder = services_.app_data() / "toolchain/node";
        fs::create_directories(node_folder);
        fs::create_directory_symlink(project_node, node_folder / ("node-v" + version + "-linux-x64"));
    }

    [[nodiscard]] Environment const& settings() const { return services_.settings(); }
    [[nodiscard]] fs::path store() const { return services_.app_data() / "zandrel.sqlite"; }
    [[nodiscard]] fs::path folder() const { return services_.data(); }

private:
    e2e::OfflineServices services_;
};

// The data engine run as a builder runs it when it registers a demo: its
// reply, parsed.
Json run_engine(Desktop& desktop, fs::path const& store, std::vector<std::string> const& args) {
    static int runs = 0;
    auto output = desktop.root() / ("engine-" + std::to_string(++runs) + ".out");
    std::vector<std::string> argv{"--experimental-strip-types", "--no-warnings",
                                  (source_dir / "scripts/prospects.mts").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = desktop.environment();
    environment["ZANDREL_DB_PATH"] = store.string();
    auto engine =
        ChildProcess::start((project_node / "bin/node").string(), argv, environment, std::nullopt, output.string());
    auto status = engine.wait(std::chrono::minutes(2));
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (status != 0) throw std::runtime_error("the engine failed: " + text);
    return Json::parse(text);
}

}  // namespace

TEST(Prospecting, DiscoveredBusinessesBecomeADealOnTheDashboardAndInDeals) {
    auto& desktop = Desktop::shared();
    e2e::SecretService keyring(desktop);
    ProspectingServices services(desktop);
    DesktopApp app(desktop, services.settings());
    // What the user reads is the main area: the rail and title strip left out.
    User user(app, "main");
    auto screenshot = [&](std::string const& name) {
        e2e::keep_page_picture(app.page(), "prospecting/" + name + ".png");
    };

    // The account first: the stand-in identity provider signs the user in.
    user.press("Sign in");
    // The working set loads through the engine: an empty store.
    user.wait_for_text("Find your next clients");
    user.wait_for_text("No urgent actions");
    // A first start offers to connect the builders; that is for later.
    user.press("Done", "//*[@role='dialog'][.//*[normalize-space(.)='Connect your builders']]");

    // Discover: a made-up town instead of the starting area, barbers as
    // offered and cafes from the quick picks, so the engine runs twice.
    user.go_to("Discover");
    // A town picked from the place list far down, past the starting area that
    // the list leaves out as chosen; then the town is not needed after all.
    user.click("//input[@aria-label='Area']");
    auto const places = std::string("//ul[@aria-label='Area suggestions']");
    user.find(places + "/li[span[1][normalize-space(.)='Aldershot']]");
    EXPECT_EQ(app.page().run("return [...document.querySelectorAll('[aria-label=\"Area suggestions\"] li')]"
                             ".map((li) => li.firstChild.textContent).indexOf('Bradford');"),
              -1)
        << "the chosen area is not offered again";
    user.click(places + "/li[span[1][normalize-space(.)='York']]");
    user.find("//button[@aria-label='Remove York, United Kingdom']");
    user.click("//button[@aria-label='Remove York, United Kingdom']");
    user.click("//button[@aria-label='Remove Bradford, United Kingdom']");
    // Enter takes the typed town as an area; Escape closes the place list.
    user.type("//input[@aria-label='Area']", "Brookhaven" + e2e::enter_key);
    user.find("//button[starts-with(@aria-label, 'Remove Brookhaven')]");
    user.type("//input[@aria-label='Area']", e2e::escape_key);
    user.press("cafes");
    user.find("//button[@aria-label='Remove cafes']");
    user.press("Discover prospects");
    user.wait_for_text("5 new", 120s);
    for (auto name : {"The Brookhaven Barber", "Snip & Style", "Kutz Unisex", "The Copper Kettle", "Bean & Gone"})
        EXPECT_TRUE(user.reads(name)) << name << " in\n" << user.text();
    EXPECT_FALSE(user.reads("Rise Bakehouse")) << "a bakery is neither a barber nor a cafe";
    EXPECT_FALSE(user.reads("Fells Hair Studio")) << "a barber of another town is not listed";
    // The quick checks after the run, one at a time, end with a note on every saved row.
    auto quick_check_notes = [&] {
        return app.page().run(
            "return [...document.querySelectorAll('[title=\"Quick check result\"]')].map((e) => e.innerText.trim());");
    };
    EXPECT_TRUE(eventually(
        [&] {
            auto notes = quick_check_notes();
            return notes.size() == 5 && std::ranges::none_of(notes, [](Json const& note) { return note == ""; });
        },
        180s))
        << quick_check_notes().dump();
    screenshot("discover");
    // In a narrow window the results come under the form: the picture shows them.
    e2e::keep_page_pictures_at_each_window_size(desktop, app, "prospecting/discover", [&] {
        app.page().run(R"(
            const results = [...document.querySelectorAll("main section")].find((s) => s.querySelector("h2")?.innerText === "Results");
            if (results && results.getBoundingClientRect().top > window.innerHeight / 2) results.scrollIntoView({block: "start"});
        )");
    });
    std::cout << "quick-check notes: " << quick_check_notes().dump() << std::endl;

    // A demo of one of them, registered as a builder registers what it built,
    // with the Discover screenshot as its preview; the next reload shows it.
    auto site = services.folder() / "sites/the-brookhaven-barber";
    fs::create_directories(site);
    std::ofstream(site / "index.html")
        << "<!doctype html><title>The Brookhaven Barber</title><h1>The Brookhaven Barber</h1>";
    fs::copy_file(fs::path(ZANDREL_E2E_ARTIFACTS) / "prospecting/discover.png", site / "preview.png");
    std::string barber;
    for (auto const& prospect : run_engine(desktop, services.store(), {"list", "--limit", "50"}))
        if (prospect.value("name", "") == "The Brookhaven Barber") barber = prospect["id"];
    ASSERT_FALSE(barber.empty());
    run_engine(desktop, services.store(),
               {"register-demo", "--prospect-id", barber, "--slug", "the-brookhaven-barber",
                "--static-path=" + site.string(), "--preview-image=" + (site / "preview.png").string()});

    // Pipeline: every saved business, one of them opened.
    user.go_to("Pipeline");
    user.wait_for_text("Showing 1–5 of 5 prospects");
    screenshot("pipeline");
    user.press("Kutz Unisex");
    user.wait_for_text("Notes & activity");
    user.wait_for_text("Back to Pipeline");

    // A note of the first call.
    user.type("//textarea[@aria-label='Add a note']", "Called the owner, keen on a first website");
    user.press("Add note");
    user.wait_for_text("Called the owner, keen on a first website");
    EXPECT_FALSE(user.reads("No notes yet")) << user.text();

    // The deal: a project value, a retainer and the contacted status, saved together.
    user.replace("//label[contains(., 'Project value')]//input", "450");
    user.replace("//label[contains(., 'Monthly recurring')]//input", "49");
    user.click("//label[contains(., 'Status')]//select/option[@value='contacted']");
    user.wait_for_text("Unsaved changes");
    user.press("Save");
    user.wait_for_text("Contacted ");
    EXPECT_FALSE(user.reads("Unsaved changes")) << user.text();
    screenshot("prospect-notes");
    app.page().run("document.querySelector('main').scrollTo(0, 0); window.scrollTo(0, 0);");
    screenshot("prospect");

    // The Dashboard puts the open deal first among the next actions and counts it.
    user.go_to("Dashboard");
    user.wait_for_text("Work open deal");
    auto dashboard = user.text();
    EXPECT_NE(dashboard.find("£450 + £49/mo in progress"), std::string::npos) << dashboard;
    auto first_action = app.page().run(
        "return document.evaluate(\"//section[.//*[normalize-space(.)='Next best actions']]//ol/li[1]\", document, "
        "null, "
        "XPathResult.STRING_TYPE, null).stringValue;");
    EXPECT_NE(first_action.get<std::string>().find("Kutz Unisex"), std::string::npos) << first_action;
    EXPECT_NE(first_action.get<std::string>().find("Work open deal"), std::string::npos) << first_action;
    screenshot("dashboard");

    // Deals lists it with both amounts.
    user.go_to("Deals");
    user.wait_for_text("Kutz Unisex");
    auto deals = user.text();
    EXPECT_NE(deals.find("£450"), std::string::npos) << deals;
    EXPECT_NE(deals.find("£49/mo"), std::string::npos) << deals;
    EXPECT_NE(deals.find("1 deal"), std::string::npos) << deals;
    EXPECT_EQ(deals.find("1 deals"), std::string::npos) << deals;
    screenshot("deals");

    // The Showcase holds the registered demo with its preview.
    user.go_to("Showcase");
    user.wait_for_text("1/1");
    EXPECT_TRUE(user.reads("The Brookhaven Barber")) << user.text();
    auto preview = user.find("//img[@alt='Preview of the The Brookhaven Barber website']");
    EXPECT_TRUE(eventually([&] {
        return app.page().run("return arguments[0].complete && arguments[0].naturalWidth > 0;",
                              Json::array({{{"element-6066-11e4-a52e-4f735466cecf", preview}}})) == true;
    })) << "the preview image shows";
    // WebKit decodes a large picture apart from painting it; the screenshot waits for both.
    app.page().run_async(
        "const done = arguments[arguments.length - 1]; arguments[0].decode().then(() => "
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true))), () => done(false));",
        Json::array({{{"element-6066-11e4-a52e-4f735466cecf", preview}}}));
    screenshot("showcase");
    e2e::keep_page_pictures_at_each_window_size(desktop, app, "prospecting/showcase");
}

namespace {

// The money boxes of the Deals screen (the cards' figures and the table's cells) whose
// text runs beyond their own width, as a user would see it cut or over its neighbour.
e2e::Json money_that_does_not_fit(DesktopApp& app) {
    return app.page().run(R"(
        const boxes = [...document.querySelectorAll(".ck-stat-card .tabular-nums, [role=table][aria-label=Deals] [role=cell]")];
        return boxes.filter((box) => box.scrollWidth > box.clientWidth + 1)
          .map((box) => ({ text: box.innerText, width: box.clientWidth, needs: box.scrollWidth }));
    )");
}

}  // namespace

TEST(Prospecting, TheDealFormRefusesWhatIsNoAmountAndTheLargestAmountsFitTheDealsScreen) {
    auto& desktop = Desktop::shared();
    e2e::SecretService keyring(desktop);
    ProspectingServices services(desktop);
    DesktopApp app(desktop, services.settings());
    auto engine = [&](std::vector<std::string> const& args) {
        auto answer = e2e::invoke_and_wait(app.page(), "engine", {{"args", args}});
        if (answer["ok"] != true) throw std::runtime_error("engine " + args[0] + ": " + answer.dump());
        return Json::parse(answer["value"].template get<std::string>());
    };
    engine({"discover", "--location=Brookhaven", "--locations=Brookhaven", "--industry=barbers", "--limit", "10",
            "--provider=osm", "--radius-km=", "--google-strategy=smart"});
    auto listed = engine({"list", "--limit", "300"});
    ASSERT_GE(listed.size(), 3U) << listed.dump();
    // Two deals at the largest amounts the form takes, one won and one open, saved as the form saves them.
    std::string const largest = "999999999";
    std::string const won = listed[0]["id"], open_deal = listed[1]["id"];
    engine({"set-deal", "--id", won, "--amount=" + largest, "--monthly=" + largest, "--status", "won"});
    engine({"set-deal", "--id", open_deal, "--amount=" + largest, "--monthly=" + largest, "--status", "contacted"});
    std::string const third = listed[2]["name"];

    User user(app, "main");
    auto screenshot = [&](std::string const& name) {
        e2e::keep_page_picture(app.page(), "prospecting/" + name + ".png");
    };
    user.press("Sign in");
    user.wait_for_text("Work open deal");
    user.press("Done", "//*[@role='dialog'][.//*[normalize-space(.)='Connect your builders']]");

    // A third deal through the form: what is no amount is refused with the field's name.
    user.go_to("Pipeline");
    user.press(third);
    user.wait_for_text("Deal & pipeline");
    std::string const value = "//label[contains(., 'Project value')]//input";
    for (auto typed : {"abc", "0x1F", "1000000000"}) {
        user.replace(value, typed);
        user.wait_for_text("Unsaved changes");
        user.press("Save");
        user.wait_for_text("Project value must be a valid positive number.");
    }
    screenshot("deal-refused");
    user.replace(value, largest);
    EXPECT_FALSE(user.reads("must be a valid positive number")) << "an edit clears the message";
    user.press("Save");
    user.wait_for_text("Saved");
    user.replace("//label[contains(., 'Monthly recurring')]//input", "49");
    EXPECT_FALSE(user.reads("Saved")) << "an edit after a save clears Saved: " << user.text();

    // Deals: every figure fits its card and every amount its cell, beside the browser too.
    user.go_to("Deals");
    user.wait_for_text("3 deals");
    e2e::at_each_window_size(desktop, app, [&](e2e::WindowSize const& size) {
        EXPECT_EQ(money_that_does_not_fit(app), Json::array()) << "at the " << size.name << " size";
        screenshot("deals-largest-" + size.name);
        if (size.name != e2e::minimum_window_size.name) return;
        user.click("//button[@aria-label='Toggle in-app browser']");
        user.find("//*[@role='separator' and @aria-label='Resize browser panel']");
        EXPECT_EQ(money_that_does_not_fit(app), Json::array()) << "beside the browser at the " << size.name << " size";
        screenshot("deals-largest-beside-browser-" + size.name);
        user.click("//button[@aria-label='Toggle in-app browser']");
    });
}
