// The prospecting screens in the real application on a private desktop, with
// the real data engine on the project's Node.js and the stand-in place search:
// a user discovers businesses, opens one from the Pipeline, notes a call,
// sets a deal, and finds it on the Dashboard and in Deals.

#include "e2e/desktop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using e2e::ChildProcess;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::Environment;
using e2e::eventually;
using e2e::Json;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path const source_dir = ZANDREL_SOURCE_DIR;
// The project's own pinned Node.js, which runs the stand-ins and, linked into
// the application's toolchain folder, the data engine.
fs::path const project_node = source_dir / ".tools/node";

bool listening(int port) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// One stand-in of tests/fakes run as a program on a port of its own.
class StandIn {
public:
    StandIn(Desktop& desktop, std::string const& file, std::vector<std::string> options) : port_(e2e::free_port()) {
        std::vector<std::string> args{(source_dir / "tests/fakes" / file).string(), "--port", std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        process_ = ChildProcess::start((project_node / "bin/node").string(), args, desktop.environment(), std::nullopt,
                                       (desktop.root() / (file + ".log")).string());
        if (!eventually([&] { return listening(port_) || !process_.running(); }, 60s) || !process_.running())
            throw std::runtime_error(file + " did not start; see " + (desktop.root() / (file + ".log")).string());
    }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    ChildProcess process_;
};

// A home of the test's own whose toolchain holds the project's Node.js, so the
// application runs its data engine without downloading anything.
class ProspectHome {
public:
    explicit ProspectHome(Desktop& desktop) : folder_(desktop.root() / "prospecting") {
        fs::remove_all(folder_);
        auto node_folder = folder_ / "data/app.zandrel.desktop/toolchain/node";
        fs::create_directories(node_folder);
        fs::create_directories(folder_ / "home");
        fs::create_directory_symlink(project_node, node_folder / ("node-v" + node_version() + "-linux-x64"));
    }

    [[nodiscard]] Environment settings(Environment extra) const {
        auto nowhere = "http://127.0.0.1:" + std::to_string(e2e::free_port());
        extra["HOME"] = (folder_ / "home").string();
        extra["XDG_DATA_HOME"] = (folder_ / "data").string();
        extra["ZDR_NODE_VERSION"] = node_version();
        extra["ZANDREL_REPO_DIR"] = source_dir.string();
        // Nothing of these is used here; should it be, it fails on 127.0.0.1.
        for (auto name : {"ZANDREL_NODE_DIST_URL", "ZANDREL_CLAUDE_RELEASES_URL", "ZANDREL_CLOUD_URL",
                          "ZANDREL_GOOGLE_PLACES_URL", "ZANDREL_OLLAMA_HOST"})
            extra[name] = nowhere;
        return extra;
    }

    [[nodiscard]] fs::path app_data() const { return folder_ / "data/app.zandrel.desktop"; }
    [[nodiscard]] fs::path folder() const { return folder_; }

private:
    // The version the project's Node.js reports, without its "v".
    static std::string node_version() {
        std::ifstream in(project_node / "package.json");
        auto version = Json::parse(in).at("version").get<std::string>();
        return version;
    }
    fs::path folder_;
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
    auto engine = ChildProcess::start((project_node / "bin/node").string(), argv, environment, std::nullopt, output.string());
    auto status = engine.wait(std::chrono::minutes(2));
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (status != 0) throw std::runtime_error("the engine failed: " + text);
    return Json::parse(text);
}

// A user at the window: finds what is on screen by XPath and clicks and types
// as a pointer and a keyboard would.
class User {
public:
    explicit User(DesktopApp& app) : app_(app) {}

    // The first element `path` selects, once there is one.
    std::string find(std::string const& path, std::chrono::milliseconds bound = 30s) {
        std::string element;
        std::string last_error;
        bool found = eventually(
            [&] {
                try {
                    element = app_.page().find_element(path);
                    return true;
                } catch (std::exception const& error) {
                    last_error = error.what();
                    return false;
                }
            },
            bound);
        if (!found) throw std::runtime_error("nothing on screen matches " + path + " (" + last_error + "); the page reads:\n" + text());
        return element;
    }
    void click(std::string const& path) { app_.page().click(find(path)); }
    void type(std::string const& path, std::string const& text) { app_.page().type(find(path), text); }
    void replace(std::string const& path, std::string const& text) {
        auto element = find(path);
        app_.page().clear(element);
        app_.page().type(element, text);
    }
    // The text of the main area (the rail and title strip left out).
    std::string text() { return app_.page().run("return (document.querySelector('main') || document.body).innerText;"); }
    bool reads(std::string const& words) { return text().find(words) != std::string::npos; }
    void wait_for_text(std::string const& words, std::chrono::milliseconds bound = 60s) {
        if (!eventually([&] { return reads(words); }, bound))
            throw std::runtime_error("the screen never read \"" + words + "\"; it reads:\n" + text());
    }
    void go_to(std::string const& section) { click("//nav[@aria-label='Primary']//button[@aria-label='" + section + "']"); }

    // The window's picture, kept under the build folder for a person to look at.
    void screenshot(std::string const& name) {
        auto folder = fs::path(ZANDREL_E2E_ARTIFACTS) / "prospecting";
        fs::create_directories(folder);
        auto picture = folder / (name + ".png");
        std::ofstream(picture, std::ios::binary) << app_.page().screenshot();
        std::cout << "screenshot: " << picture.string() << std::endl;
    }

private:
    DesktopApp& app_;
};

// WebDriver's codes of two keys.
std::string const enter = "\uE007";
std::string const escape = "\uE00C";

// XPath of a button whose own text, trimmed, is `label`.
std::string button(std::string const& label) { return "//button[normalize-space(.)='" + label + "']"; }

}  // namespace

TEST(Prospecting, DiscoveredBusinessesBecomeADealOnTheDashboardAndInDeals) {
    auto& desktop = Desktop::shared();
    StandIn websites(desktop, "fake-websites.mjs", {"--slow-ms", "100"});
    StandIn places(desktop, "fake-osm.mjs", {"--website-base", websites.url()});
    ProspectHome home(desktop);
    DesktopApp app(desktop, home.settings({{"ZANDREL_NOMINATIM_URL", places.url()},
                                           {"ZANDREL_OVERPASS_URL", places.url() + "/api/interpreter"}}));
    User user(app);

    // The working set loads through the engine: an empty store.
    user.wait_for_text("Find your next clients");
    user.wait_for_text("No urgent actions");

    // Discover: the made-up town instead of the starting area, barbers as offered.
    user.go_to("Discover");
    user.click("//button[@aria-label='Remove Bradford, United Kingdom']");
    // Enter takes the typed town as an area; Escape closes the place list.
    user.type("//input[@aria-label='Area']", "Testville" + enter);
    user.find("//button[starts-with(@aria-label, 'Remove Testville')]");
    user.type("//input[@aria-label='Area']", escape);
    user.click(button("Discover prospects"));
    user.wait_for_text(" new", 120s);
    ASSERT_TRUE(user.reads("Good Cuts")) << user.text();
    ASSERT_TRUE(user.reads("Fresh Fade")) << user.text();
    EXPECT_FALSE(user.reads("Otherton Trims")) << "a business of another town is not listed";
    EXPECT_FALSE(user.reads("Bean There")) << "a cafe is not a barber";
    // The quick checks after the run end with a note on every saved row.
    EXPECT_TRUE(eventually([&] { return app.page().run("return document.querySelector('[aria-label=Checking]') === null;") == true; }, 120s));
    user.screenshot("discover");

    // A demo of one of them, registered as a builder registers what it built,
    // with the Discover screenshot as its preview; the next reload shows it.
    auto site = home.folder() / "sites/good-cuts";
    fs::create_directories(site);
    std::ofstream(site / "index.html") << "<!doctype html><title>Good Cuts</title><h1>Good Cuts</h1>";
    fs::copy_file(fs::path(ZANDREL_E2E_ARTIFACTS) / "prospecting/discover.png", site / "preview.png");
    std::string good_cuts;
    for (auto const& prospect : run_engine(desktop, home.app_data() / "zandrel.sqlite", {"list", "--limit", "50"}))
        if (prospect.value("name", "") == "Good Cuts") good_cuts = prospect["id"];
    ASSERT_FALSE(good_cuts.empty());
    run_engine(desktop, home.app_data() / "zandrel.sqlite",
               {"register-demo", "--prospect-id", good_cuts, "--slug", "good-cuts", "--static-path=" + site.string(),
                "--preview-image=" + (site / "preview.png").string()});

    // Pipeline: every saved business, one of them opened.
    user.go_to("Pipeline");
    user.wait_for_text("Showing 1–");
    for (auto name : {"Good Cuts", "Old Style Barbers", "Gone Barbers", "Fresh Fade", "Social Snips"})
        EXPECT_TRUE(user.reads(name)) << name << " in\n" << user.text();
    user.screenshot("pipeline");
    user.click(button("Fresh Fade"));
    user.wait_for_text("Notes & activity");
    user.wait_for_text("Back to Pipeline");

    // A note of the first call.
    user.type("//textarea[@aria-label='Add a note']", "Called the owner, keen on a new site");
    user.click(button("Add note"));
    user.wait_for_text("Called the owner, keen on a new site");
    EXPECT_FALSE(user.reads("No notes yet")) << user.text();

    // The deal: a project value, a retainer and the contacted status, saved together.
    user.replace("//label[contains(., 'Project value')]//input", "450");
    user.replace("//label[contains(., 'Monthly recurring')]//input", "49");
    user.click("//label[contains(., 'Status')]//select/option[@value='contacted']");
    user.wait_for_text("Unsaved changes");
    user.click(button("Save"));
    user.wait_for_text("Saved");
    user.wait_for_text("Contacted ");
    user.screenshot("prospect");

    // The Dashboard puts the open deal first among the next actions and counts it.
    user.go_to("Dashboard");
    user.wait_for_text("Work open deal");
    auto dashboard = user.text();
    EXPECT_NE(dashboard.find("£450 + £49/mo in progress"), std::string::npos) << dashboard;
    auto first_action = app.page().run(
        "return document.evaluate(\"//section[.//*[normalize-space(.)='Next best actions']]//ol/li[1]\", document, null, "
        "XPathResult.STRING_TYPE, null).stringValue;");
    EXPECT_NE(first_action.get<std::string>().find("Fresh Fade"), std::string::npos) << first_action;
    EXPECT_NE(first_action.get<std::string>().find("Work open deal"), std::string::npos) << first_action;
    user.screenshot("dashboard");

    // Deals lists it with both amounts.
    user.go_to("Deals");
    user.wait_for_text("Fresh Fade");
    auto deals = user.text();
    EXPECT_NE(deals.find("£450"), std::string::npos) << deals;
    EXPECT_NE(deals.find("£49/mo"), std::string::npos) << deals;
    EXPECT_NE(deals.find("1 deals"), std::string::npos) << deals;
    user.screenshot("deals");

    // The Showcase holds the registered demo with its preview.
    user.go_to("Showcase");
    user.wait_for_text("1/1");
    EXPECT_TRUE(user.reads("Good Cuts")) << user.text();
    user.find("//img[@alt='Preview of the Good Cuts website']");
    user.screenshot("showcase");
}
