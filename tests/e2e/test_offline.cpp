// The offline mode as a user starts it: the launcher brings up every stand-in,
// then the application pointed at them in a data folder of its own. The user
// signs in through the sign-in screen, the build runtime installs from the
// stand-in downloads, and the engine finds the made-up businesses. The sign-in
// is kept in a keyring of the offline mode's own, never the desktop's. A signal
// to the launcher leaves no stand-in and no application behind.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/keyring_items.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;
using e2e::screen;
using e2e::SecretService;

namespace {

namespace fs = std::filesystem;

// Numbers the data folders handed out by fresh_data, so tests that share one desktop root in the
// same process do not get each other's folder.
std::atomic<int> folders{0};

// `node tools/offline.mjs --data DATA --app zandrel -- --automation`, as ./x run --offline does
// (with --fresh when `fresh`).
e2e::Launch offline_mode(fs::path const& data, bool fresh = false) {
    // Order matters here: the script comes first, then the launcher's own options, and what
    // follows the bare "--" is meant for the application, here --automation.
    std::vector<std::string> args{
        e2e::offline_launcher().string(), "--data", data.string(), "--app", ZANDREL_APP, "--", "--automation"};
    // begin() + 1 is the place right after the script path, ahead of "--", so the launcher gets
    // the option and not the application: offline.mjs --fresh --data DATA and so on.
    if (fresh) args.insert(args.begin() + 1, "--fresh");
    return {e2e::node_program().string(), args};
}

// Only names a folder and does not create it. The count is raised before use, so the first call
// gives offline-user-1 and the second offline-user-2. A test that restarts the application on the
// same data has to keep the returned path and not call this again.
fs::path fresh_data(Desktop& desktop) {
    return desktop.root() / ("offline-user-" + std::to_string(++folders));
}

// A command through the page-side interface, waited for without WebDriver's script
// time limit: installing the runtime and a discovery may take minutes under load.
Json invoke_and_wait(DesktopApp& app, std::string const& command, Json const& args) {
    return e2e::invoke_and_wait(app.page(), command, args, std::chrono::minutes(10));
}

// Whether something listens on the port of 127.0.0.1.
bool listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The address and the port go into the structure in network byte order, hence htonl and htons.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    // A completed connection is proof enough, so nothing is sent. On loopback a port without a
    // listener refuses at once, which reads as false.
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Reads the port numbers from the JSON object of name and port pairs under the data folder,
// dropping the names. The launcher must be up on that folder first, since there is nothing to
// parse before the file exists.
std::vector<int> stand_in_ports(fs::path const& data) {
    std::ifstream in(data / "services/ports.json");
    auto saved = Json::parse(in);
    std::vector<int> ports;
    for (auto const& [name, port] : saved.items()) ports.push_back(port.get<int>());
    return ports;
}

// A variable of a running process's environment; empty when it has none.
std::string environment_of(pid_t pid, std::string const& name) {
    // Linux shows here the environment the process was started with, and only while the process
    // exists. A file that cannot be opened gives no entries and so the empty result.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    // Entries are separated by zero bytes, not newlines. Matching the name together with "=" keeps
    // a longer name with the same beginning from matching, and only that first "=" is cut, so a
    // value such as unix:path=/tmp/bus comes back whole.
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return {};
}

bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // Through rdbuf, so a process that ends while it is read reads as gone, not as a throw.
    std::stringstream read;
    read << in.rdbuf();
    auto stat = read.str();
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one in the text marks its end.
    auto name_end = stat.rfind(')');
    // The state letter is two places past the parenthesis: in "412 (my app) S 1" that is at 11 and
    // the S at 13. A zombie, state Z, counts as gone because it has ended and only waits to be
    // reaped. With no stat file the text is empty and the answer is false.
    return name_end != std::string::npos && stat.size() > name_end + 2 && stat[name_end + 2] != 'Z';
}

}  // namespace

TEST(OfflineMode, AUserSignsInThroughTheSignInScreenAndTheEngineFindsTheMadeUpBusinesses) {
    // No keyring on this desktop: the offline mode brings its own.
    auto& desktop = Desktop::shared();
    auto data = fresh_data(desktop);
    DesktopApp app(desktop, {}, offline_mode(data));

    ASSERT_NO_FATAL_FAILURE(e2e::sign_in_by_clicking(app));
    EXPECT_NE(screen(app)["appBar"].get<std::string>().find("ada@example.test"), std::string::npos);

    // Everything the application keeps is in the offline data folder.
    EXPECT_TRUE(fs::exists(data / "home/.local/share/app.zandrel.desktop")) << data;

    e2e::keep_page_picture(app.page(), "offline-frame.png");

    // The account set-up installs every tool from the stand-in downloads through the real
    // installers, then moves on to connecting the builders.
    bool set_up = eventually(
        [&] { return app.page().run("return document.body.innerText.includes('Setting up your account');") == false; },
        std::chrono::minutes(5));
    // Taken before the result is checked, so a run that timed out leaves a picture as well.
    e2e::keep_page_picture(app.page(), "offline-set-up.png");
    EXPECT_TRUE(set_up) << app.page().run("return document.body.innerText;").dump();

    // The build runtime from the stand-in downloads, through the real installer.
    auto installed = invoke_and_wait(app, "tool_install", {{"name", "node"}});
    ASSERT_EQ(installed["ok"], true) << installed.dump() << "; see " << app.log();
    // There are two results here: the outer ok says the command was answered, the inner one that
    // the installation itself succeeded.
    ASSERT_EQ(installed["value"]["ok"], true) << installed.dump();
    EXPECT_TRUE(installed["value"]["message"].get<std::string>().starts_with("Build runtime prepared at "))
        << installed.dump();

    // The list is read before the discovery to show that it starts empty, so the names checked at
    // the end can only come from the discovery.
    auto empty = invoke_and_wait(app, "engine", {{"args", {"app-data", "--limit", "50"}}});
    ASSERT_EQ(empty["ok"], true) << empty.dump() << "; see " << app.log();
    // The engine's answer is JSON text inside a JSON string, which is why it is parsed once more.
    EXPECT_EQ(Json::parse(empty["value"].get<std::string>())["prospects"], Json::array());

    auto found = invoke_and_wait(app, "engine",
                                 {{"args",
                                   {"discover", "--location=Brookhaven", "--locations=Brookhaven", "--industry=cafes",
                                    "--limit", "15", "--provider=osm"}}});
    ASSERT_EQ(found["ok"], true) << found.dump() << "; see " << app.log();
    EXPECT_EQ(Json::parse(found["value"].get<std::string>())["saved"], 2) << found.dump();

    auto listed = invoke_and_wait(app, "engine", {{"args", {"app-data", "--limit", "50"}}});
    ASSERT_EQ(listed["ok"], true) << listed.dump();
    auto app_data = Json::parse(listed["value"].get<std::string>());
    std::vector<std::string> names;
    for (auto const& prospect : app_data["prospects"]) names.push_back(prospect["name"].get<std::string>());
    // Sorted so that the comparison does not depend on the order in which the engine lists them;
    // the expected names are in sorted order too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bean & Gone", "The Copper Kettle"}));
}

// Starts the application three times on one data folder: to sign in, to find the sign-in kept, and
// with --fresh to find it forgotten. Each start has a block of its own, so one application is
// destroyed before the next begins.
TEST(OfflineMode, KeepsItsSignInInAKeyringOfItsOwnAndLeavesTheDesktopsSignInAlone) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    std::string const service = "app.zandrel.desktop.auth", account = "clerk-oauth-refresh-token";
    std::string const desktop_token = "the desktop's own refresh token";
    // Both keyrings use the same service and account, so only the bus address tells the items
    // apart. A known token stored beforehand would show if the offline sign-in overwrote it.
    e2e::store_keyring_item(desktop.bus_address(), service, account, desktop_token);
    auto data = fresh_data(desktop);

    {
        DesktopApp app(desktop, {}, offline_mode(data));
        ASSERT_NO_FATAL_FAILURE(e2e::sign_in_by_clicking(app));
        // Has to be read while the application runs, as its entry under /proc goes away with it.
        auto bus = environment_of(app.app_pid(), "ZANDREL_SECRET_SERVICE_BUS");
        ASSERT_FALSE(bus.empty()) << "the application was given no keyring of the offline mode's own";
        auto offline_token = e2e::find_keyring_item(bus, service, account);
        ASSERT_TRUE(offline_token.has_value()) << "the sign-in was kept in the offline keyring";
        EXPECT_NE(*offline_token, desktop_token);
        EXPECT_EQ(e2e::find_keyring_item(desktop.bus_address(), service, account), desktop_token);
    }
    EXPECT_TRUE(fs::exists(data / "secrets/keyrings")) << "the offline keyring is kept in the data folder";

    {
        // The same data without --fresh, and no clicking this time: the frame can only appear if
        // the earlier sign-in was kept.
        DesktopApp again(desktop, {}, offline_mode(data));
        ASSERT_TRUE(eventually([&] { return e2e::shows_frame(screen(again)); }, std::chrono::seconds(60)))
            << screen(again).dump() << "; see " << again.log();
        EXPECT_NE(screen(again)["appBar"].get<std::string>().find("ada@example.test"), std::string::npos);
        e2e::keep_page_picture(again.page(), "offline-signed-in-again.png");
    }

    {
        DesktopApp fresh(desktop, {}, offline_mode(data, true));
        ASSERT_TRUE(eventually(
            [&] {
                // One snapshot serves both conditions, so they are judged on the same state of the
                // page.
                auto shown = screen(fresh);
                return shown["signInText"] == true && shown["signInButton"] == true;
            },
            std::chrono::seconds(60)))
            << screen(fresh).dump() << "; see " << fresh.log();
        auto bus = environment_of(fresh.app_pid(), "ZANDREL_SECRET_SERVICE_BUS");
        ASSERT_FALSE(bus.empty());
        EXPECT_EQ(e2e::find_keyring_item(bus, service, account), std::nullopt) << "--fresh forgot the offline sign-in";
    }
    EXPECT_EQ(e2e::find_keyring_item(desktop.bus_address(), service, account), desktop_token);
}

// The parameter is the number of the signal sent to the launcher.
class OfflineModeSignals : public testing::TestWithParam<int> {};

TEST_P(OfflineModeSignals, LeaveNoStandInOrApplicationBehind) {
    auto& desktop = Desktop::shared();
    auto data = fresh_data(desktop);
    DesktopApp app(desktop, {}, offline_mode(data));
    // The ports and the application's process id are noted while everything runs, for use after
    // the launcher has ended.
    auto ports = stand_in_ports(data);
    ASSERT_FALSE(ports.empty());
    for (int port : ports) EXPECT_TRUE(listening(port)) << port;
    pid_t application = app.app_pid();
    // The process the test started is the launcher and the application is another one; were they
    // the same, the later check would say nothing about the application.
    ASSERT_NE(application, app.process().pid());

    app.process().signal(GetParam());
    // The checks below are made once, without retrying, so everything has to be gone by the time
    // the launcher itself has ended.
    auto status = app.process().wait(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << "the launcher is still there; see " << app.log();
    EXPECT_FALSE(alive(application)) << "the application is still there";
    for (int port : ports) EXPECT_FALSE(listening(port)) << "a stand-in still listens on " << port;
}

// The suffix makes the test names readable, ending in /SIGINT or /SIGTERM. A further signal needs
// a name of its own here, since every value other than SIGINT is labelled SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, OfflineModeSignals, testing::Values(SIGINT, SIGTERM),
                         [](auto const& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

namespace {

// The one-time code the launcher printed for the Claude sign-in page, as the user reads it in
// the terminal; nothing until the page was visited.
std::optional<std::string> printed_claude_code(DesktopApp& app) {
    // The log is opened anew and read from the start on each call, which lets the caller poll
    // while the launcher is still writing.
    std::ifstream in(app.log());
    std::optional<std::string> code;
    std::string const marker = "the Claude sign-in page shows the code ";
    // Reading goes on after a match, so the last code printed wins if there are several.
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(marker); at != std::string::npos) code = line.substr(at + marker.size());
    return code;
}

// Signs in one builder by whichever way engine_login asks for: handing in a printed code, or
// polling until the login is complete. A failed ASSERT leaves only this function, not the test
// that called it.
void sign_in_builder(DesktopApp& app, std::string const& engine) {
    auto started = invoke_and_wait(app, "engine_login", {{"engine", engine}});
    ASSERT_EQ(started["ok"], true) << started.dump() << "; see " << app.log();
    auto login_id = started["value"]["loginId"].get<std::string>();
    if (started["value"]["requiresCode"] == true) {
        std::optional<std::string> code;
        ASSERT_TRUE(eventually([&] { return (code = printed_claude_code(app)).has_value(); }, std::chrono::seconds(60)))
            << "no code printed; see " << app.log();
        auto finished = invoke_and_wait(app, "engine_login_submit_code", {{"loginId", login_id}, {"code", *code}});
        ASSERT_EQ(finished["ok"], true) << finished.dump();
        ASSERT_EQ(finished["value"]["ok"], true) << finished.dump();
    } else {
        // Declared outside the lambda so that the last answer is still there for the failure
        // message and the check of its outcome.
        Json poll;
        // Waits for completion only, whatever the outcome, so a login that completes with a
        // failure is reported at once by the next check and not after the full two minutes.
        ASSERT_TRUE(eventually(
            [&] {
                poll = invoke_and_wait(app, "engine_login_poll", {{"loginId", login_id}});
                return poll["ok"] == true && poll["value"]["complete"] == true;
            },
            std::chrono::seconds(120)))
            << poll.dump();
        ASSERT_EQ(poll["value"]["ok"], true) << poll.dump();
    }
    auto status = invoke_and_wait(app, "engine_auth_status", {{"engine", engine}});
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["value"]["subscriptionSignedIn"], true) << status.dump();
}

}  // namespace

TEST(OfflineMode, BuildersInstallFromTheStandInsSignInAndBuildADemoForAMadeUpBusiness) {
    auto& desktop = Desktop::shared();
    SecretService keyring(desktop);
    auto data = fresh_data(desktop);
    DesktopApp app(desktop, {}, offline_mode(data));

    for (auto tool : {"node", "claude", "codex"}) {
        auto installed = invoke_and_wait(app, "tool_install", {{"name", tool}});
        ASSERT_EQ(installed["ok"], true) << installed.dump() << "; see " << app.log();
        ASSERT_EQ(installed["value"]["ok"], true) << tool << ": " << installed.dump();
    }
    for (auto engine : {"claude", "codex"}) {
        auto before = invoke_and_wait(app, "engine_auth_status", {{"engine", engine}});
        // Shows that the builder starts signed out, so the true status at the end of
        // sign_in_builder comes from that sign-in.
        EXPECT_EQ(before["value"]["subscriptionSignedIn"], false) << before.dump();
        sign_in_builder(app, engine);
    }

    auto found = invoke_and_wait(app, "engine",
                                 {{"args",
                                   {"discover", "--location=Harbour Bay", "--locations=Harbour Bay",
                                    "--industry=florists", "--limit", "15", "--provider=osm"}}});
    ASSERT_EQ(found["ok"], true) << found.dump() << "; see " << app.log();
    auto listed = invoke_and_wait(app, "engine", {{"args", {"app-data", "--limit", "50"}}});
    auto prospects = Json::parse(listed["value"].get<std::string>())["prospects"];
    // Exactly one match is required because the build below takes the first prospect.
    ASSERT_EQ(prospects.size(), 1u) << prospects.dump();
    auto prospect = prospects[0];
    EXPECT_EQ(prospect["name"], "Coastal Blooms");

    // The braces under requests make a list holding one object, so one job is expected back and
    // its id is taken from the first place.
    auto jobs = invoke_and_wait(app, "build_start",
                                {{"requests", {{{"prospectId", prospect["id"]}, {"prospectName", prospect["name"]}}}},
                                 {"provider", "claude"},
                                 {"reasoning", "high"},
                                 {"designTier", "premium"}});
    ASSERT_EQ(jobs["ok"], true) << jobs.dump() << "; see " << app.log();
    auto job_id = jobs["value"][0]["id"].get<std::string>();
    // Stays null until build_list shows the job with this id, which is why the wait also asks for
    // an object.
    Json job;
    ASSERT_TRUE(eventually(
        [&] {
            auto list = invoke_and_wait(app, "build_list", Json::object());
            for (auto const& each : list["value"])
                if (each["id"] == job_id) job = each;
            // Any status other than queued or running ends the wait, so a failed build is reported
            // by the next assertion without using up the five minutes.
            return job.is_object() && job["status"] != "queued" && job["status"] != "running";
        },
        std::chrono::minutes(5)))
        << job.dump();
    ASSERT_EQ(job["status"], "succeeded") << job.dump() << "; see " << app.log();

    auto demos = invoke_and_wait(app, "engine", {{"args", {"demos", "--id", prospect["id"].get<std::string>()}}});
    auto registered = Json::parse(demos["value"].get<std::string>());
    ASSERT_EQ(registered.size(), 1u) << registered.dump();
    // staticPath names the folder of the built site, not the page itself.
    auto page = fs::path(registered[0]["staticPath"].get<std::string>()) / "index.html";
    std::ifstream in(page);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. A page that cannot be opened gives an empty string, and both searches below
    // then fail with its path.
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("Coastal Blooms"), std::string::npos) << page;
    EXPECT_NE(html.find("Harbour Bay"), std::string::npos) << page;
}
