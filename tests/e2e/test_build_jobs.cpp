// Build Studio's jobs in the real application on a private desktop: real
// builder processes, the status-bar item as a panel sees it while they run,
// and the quit confirmation that guards them.

#include "e2e/accessibility.hpp"
#include "e2e/desktop.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

using e2e::Accessibility;
using e2e::Alert;
using e2e::Desktop;
using e2e::DesktopApp;
using e2e::Environment;
using e2e::eventually;
using e2e::Json;

namespace e2e {
void PrintTo(Alert const& alert, std::ostream* out) {
    *out << Json{{"texts", alert.texts}, {"buttons", alert.buttons}}.dump();
}
}  // namespace e2e

namespace {

namespace fs = std::filesystem;

std::atomic<int> homes{0};

// The stand-in builder. Each run notes its process id (it leads its own
// process group), keeps a second process in that group, and ends with success
// once the test releases it; once the test has made builders fail, a new run
// fails at once.
constexpr char builder_script[] = R"(#!/bin/sh
here=$(dirname "$0")
echo $$ >> "$here/builders"
echo "stand-in builder $$ at work"
[ -e "$here/fail" ] && exit 3
sleep 3600 &
while [ ! -e "$here/release" ]; do sleep 0.1; done
kill $!
exit 0
)";

// The stand-in for the app-owned Node.js: it answers a version check, and a run of
// the data engine's "add-note" notes its process id in `engines` and hangs.
std::string node_script(fs::path const& engines) {
    return "#!/bin/sh\nif [ \"$3\" = add-note ]; then\n    echo $$ >> '" + engines.string() +
           "'\n    sleep 3600 &\n    wait\nfi\necho v22.22.3\n";
}

void write_file(fs::path const& path, std::string const& text, fs::perms permissions = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, permissions);
}

std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a process of the group is still there (a zombie has ended).
bool group_alive(pid_t group) {
    for (auto const& entry : fs::directory_iterator("/proc")) {
        // "pid (name) state ppid pgrp ...": the name may hold anything but the last ')'.
        auto stat = read_file(entry.path() / "stat");
        auto name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 1));
        char state = 0;
        pid_t parent = 0, member_of = 0;
        if (!(rest >> state >> parent >> member_of)) continue;
        if (member_of == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// Whether the process is still there (a zombie has ended).
bool process_alive(pid_t pid) {
    auto stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z' &&
           stat[name_end + 2] != 'X';
}

// A home and application data folder of one test's own, and a stand-in
// builder. The app-owned Node.js and Claude Code that the builders preflight
// looks for are in place and Claude's daily update check is done, so that a
// build start installs and fetches nothing.
class BuildHome {
public:
    explicit BuildHome(Desktop& desktop) : folder_(desktop.root() / ("builds-" + std::to_string(++homes))) {
        auto executable = fs::perms(0755);
        write_file(data() / "toolchain/node/node-v22.22.3-linux-x64/bin/node", node_script(folder_ / "engines"),
                   executable);
        write_file(data() / "toolchain/claude/bin/claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n", executable);
        auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        write_file(data() / "updates/claude-last-check.txt", std::to_string(now.count()));
        write_file(builder(), builder_script, executable);
        fs::create_directories(folder_ / "home");
    }

    // Builders and engine runs the test did not see end are ended here.
    ~BuildHome() {
        for (auto group : builders()) ::kill(-group, SIGKILL);
        for (auto engine : engines()) {
            ::kill(-engine, SIGKILL);
            ::kill(engine, SIGKILL);
        }
    }

    // What points the application at this home and the stand-in builder.
    [[nodiscard]] Environment settings(Environment extra = {}) const {
        // Nobody listens there: should a tool be missing after all, its
        // download fails on 127.0.0.1.
        auto nowhere = "http://127.0.0.1:" + std::to_string(e2e::free_port());
        extra["HOME"] = (folder_ / "home").string();
        extra["XDG_DATA_HOME"] = (folder_ / "data").string();
        extra["ZDR_NODE_VERSION"] = "22.22.3";
        extra["ZANDREL_NODE_DIST_URL"] = nowhere;
        extra["ZANDREL_CLAUDE_RELEASES_URL"] = nowhere;
        extra["ZANDREL_CLAUDE_BIN"] = builder().string();
        return extra;
    }

    [[nodiscard]] fs::path data() const { return folder_ / "data/app.zandrel.desktop"; }
    [[nodiscard]] fs::path builder() const { return folder_ / "builder.sh"; }

    // The process ids of the builders started so far.
    [[nodiscard]] std::vector<pid_t> builders() const { return pids_in(folder_ / "builders"); }

    // Lets every builder, running or yet to run, finish with success.
    void release_builders() const { write_file(folder_ / "release", ""); }
    // Builders started from now on fail at once.
    void fail_builders() const { write_file(folder_ / "fail", ""); }

    // The process ids of the engine runs started so far (only notes run here).
    [[nodiscard]] std::vector<pid_t> engines() const { return pids_in(folder_ / "engines"); }

private:
    static std::vector<pid_t> pids_in(fs::path const& file) {
        std::vector<pid_t> pids;
        std::ifstream in(file);
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    fs::path folder_;
};

struct Prospect {
    std::string id;
    std::string name;
};

// build_start for the prospects with Claude; the jobs it replied.
Json start_builds(DesktopApp& app, std::vector<Prospect> const& prospects) {
    Json requests = Json::array();
    for (auto const& prospect : prospects)
        requests.push_back({{"prospectId", prospect.id}, {"prospectName", prospect.name}});
    auto answer =
        app.invoke("build_start",
                   {{"requests", requests}, {"provider", "claude"}, {"reasoning", "high"}, {"designTier", "premium"}});
    if (answer["ok"] != true || answer["value"].size() != prospects.size())
        throw std::runtime_error("build_start: " + answer.dump() + "; see " + app.log().string());
    return answer["value"];
}

// Job id to status, from build_list.
std::map<std::string, std::string> job_statuses(DesktopApp& app) {
    auto answer = app.invoke("build_list");
    if (answer["ok"] != true) throw std::runtime_error("build_list: " + answer.dump());
    std::map<std::string, std::string> statuses;
    for (auto const& job : answer["value"]) statuses[job["id"].get<std::string>()] = job["status"].get<std::string>();
    return statuses;
}

// What a panel shows of the status-bar item: the title beside the icon, the
// tooltip and the menu's entries.
Json status_item(Desktop& desktop, DesktopApp& app) {
    auto properties = desktop.watcher().properties(app.status_item());
    Json menu = Json::array();
    for (auto const& entry : desktop.watcher().menu(app.status_item()))
        if (entry.visible) menu.push_back(entry.separator ? "---" : entry.label);
    return {
        {"title", properties.value("XAyatanaLabel", "")}, {"tooltip", properties.value("Title", "")}, {"menu", menu}};
}

Json expected_item(std::string const& title, std::string const& tooltip, std::vector<std::string> const& jobs) {
    auto menu = Json::array({"Open Zandrel", "Check for updates", "---", "Recent jobs"});
    if (jobs.empty()) menu.push_back("No recent jobs");
    for (auto const& job : jobs) menu.push_back(job);
    menu.push_back("---");
    menu.push_back("Quit");
    return {{"title", title}, {"tooltip", tooltip}, {"menu", menu}};
}

std::string const interrupted_error = "Zandrel closed while this build was in progress.";
std::string const quit_message =
    "2 builds are still running. Quit and pause them? You can resume paused builds from Build Studio next time you "
    "open the app.";

}  // namespace

TEST(BuildJobs, TheStatusBarItemCountsTheActiveJobsAndListsTheSevenMostRecent) {
    auto& desktop = Desktop::shared();
    BuildHome home(desktop);
    DesktopApp app(desktop, home.settings({{"ZANDREL_BUILD_CONCURRENCY", "3"}}));
    auto item = [&] { return status_item(desktop, app); };
    EXPECT_EQ(item(), expected_item("", "Zandrel", {}));

    start_builds(app, {{"p1", "  Harbour Bakery  "}});
    EXPECT_TRUE(eventually([&] {
        return item() == expected_item("1", "Zandrel - 1 active build job(s)", {"Building - Harbour Bakery"});
    })) << item().dump(1);

    start_builds(app, {{"p2", "Corner Books"}, {"p3", "Mill Lane Garage"}});
    EXPECT_TRUE(eventually([&] {
        return item() ==
               expected_item("3", "Zandrel - 3 active build job(s)",
                             {"Building - Mill Lane Garage", "Building - Corner Books", "Building - Harbour Bakery"});
    })) << item().dump(1);

    // All three slots are taken: these wait their turn.
    start_builds(app, {{"p4", "Quayside Florist"},
                       {"p5", "Riverside Dental"},
                       {"p6", "Station Cycles"},
                       {"p7", "Tidewater Kayaks"},
                       {"p8", "Upland Farm Shop"},
                       {"p9", "Brødrene Østergård Café og Konditori"},
                       {"p10", "Ærøskøbing Smørrebrød og Kaffebar Købmandsgården"}});
    std::vector<std::string> newest_seven{"Queued - Ærøskøbing Smørrebrød og Kaffebar...",
                                          "Queued - Brødrene Østergård Café og Konditori",
                                          "Queued - Upland Farm Shop",
                                          "Queued - Tidewater Kayaks",
                                          "Queued - Station Cycles",
                                          "Queued - Riverside Dental",
                                          "Queued - Quayside Florist"};
    EXPECT_TRUE(eventually([&] {
        return item() == expected_item("10", "Zandrel - 10 active build job(s)", newest_seven);
    })) << item().dump(1);
    // A job is reported running just before its builder starts.
    EXPECT_TRUE(eventually([&] { return home.builders().size() == 3; })) << "only the jobs with a slot run a builder";

    // Each builder that ends frees a slot for the next, until all are done.
    home.release_builders();
    for (auto& label : newest_seven) label.replace(0, std::string("Queued").size(), "Ready");
    EXPECT_TRUE(
        eventually([&] { return item() == expected_item("", "Zandrel", newest_seven); }, std::chrono::seconds(60)))
        << item().dump(1);
    EXPECT_EQ(home.builders().size(), 10u);
}

TEST(BuildJobs, QuittingWhileBuildsRunAsksOnceAndConfirmingPausesThem) {
    auto& desktop = Desktop::shared();
    BuildHome home(desktop);
    Accessibility screen_reader(desktop.bus_address());
    // With the accessibility bridge on, the dialog's texts and buttons can be read and pressed.
    DesktopApp app(desktop, home.settings({{"NO_AT_BRIDGE", "0"}}));
    auto pid = app.process().pid();

    auto jobs = start_builds(app, {{"p1", "Harbour Bakery"}, {"p2", "Corner Books"}});
    std::string first = jobs[0]["id"], second = jobs[1]["id"];
    std::map<std::string, std::string> both_running{{first, "running"}, {second, "running"}};
    ASSERT_TRUE(eventually([&] { return job_statuses(app) == both_running && home.builders().size() == 2; }))
        << "see " << app.log();
    auto groups = home.builders();

    auto dialogs = [&] { return desktop.x().find_windows(pid, "Builds in progress"); };
    std::vector<Alert> one_dialog{{{"Builds in progress", quit_message}, {"Keep building", "Quit and pause builds"}}};
    ASSERT_TRUE(desktop.watcher().choose(app.status_item(), "Quit"));
    ASSERT_TRUE(eventually([&] { return dialogs().size() == 1; })) << "see " << app.log();
    EXPECT_TRUE(eventually([&] { return screen_reader.alerts(pid) == one_dialog; })) << "no dialog with this text";

    // More exit requests while the dialog is open. The menu's events are
    // handled in order, so once "Open Zandrel" has shown the hidden window, the
    // "Quit" before it has been handled; the signal was sent before both.
    desktop.x().request_close(app.main_window());
    ASSERT_TRUE(eventually([&] { return !desktop.x().viewable(app.main_window()); }));
    app.process().signal(SIGTERM);
    ASSERT_TRUE(desktop.watcher().choose(app.status_item(), "Quit"));
    ASSERT_TRUE(desktop.watcher().choose(app.status_item(), "Open Zandrel"));
    ASSERT_TRUE(eventually([&] { return desktop.x().viewable(app.main_window()); }));
    EXPECT_EQ(dialogs().size(), 1u) << "no second dialog";
    EXPECT_EQ(screen_reader.alerts(pid), one_dialog);
    ASSERT_TRUE(app.process().running());

    ASSERT_TRUE(screen_reader.press(pid, "Keep building"));
    EXPECT_TRUE(eventually([&] { return dialogs().empty(); })) << "the one dialog is gone and none follows";
    ASSERT_TRUE(app.process().running());
    EXPECT_EQ(job_statuses(app), both_running);
    for (auto group : groups) EXPECT_TRUE(group_alive(group)) << group;

    // The next exit request asks again.
    ASSERT_TRUE(desktop.watcher().choose(app.status_item(), "Quit"));
    ASSERT_TRUE(eventually([&] { return screen_reader.alerts(pid) == one_dialog; })) << "see " << app.log();
    ASSERT_TRUE(screen_reader.press(pid, "Quit and pause builds"));
    ASSERT_EQ(app.wait_exit(), std::optional<int>(0)) << "see " << app.log();

    auto journal = Json::parse(read_file(home.data() / "build-jobs.json"));
    std::map<std::string, Json> paused;
    for (auto const& job : journal)
        paused[job["id"].get<std::string>()] = {{"status", job["status"]}, {"error", job["error"]}};
    Json interrupted{{"status", "interrupted"}, {"error", interrupted_error}};
    EXPECT_EQ(paused, (std::map<std::string, Json>{{first, interrupted}, {second, interrupted}})) << journal.dump(1);
    for (auto group : groups)
        EXPECT_TRUE(eventually([&] { return !group_alive(group); })) << "builder group " << group << " lives on";
}

TEST(BuildJobs, CtrlQInTheWindowAsksFirstWhileABuildRunsAndQuitsOnceConfirmed) {
    auto& desktop = Desktop::shared();
    BuildHome home(desktop);
    Accessibility screen_reader(desktop.bus_address());
    DesktopApp app(desktop, home.settings({{"NO_AT_BRIDGE", "0"}}));
    auto pid = app.process().pid();

    auto job = start_builds(app, {{"p1", "Harbour Bakery"}})[0]["id"].get<std::string>();
    std::map<std::string, std::string> running{{job, "running"}};
    ASSERT_TRUE(eventually([&] { return job_statuses(app) == running && home.builders().size() == 1; }))
        << "see " << app.log();
    auto group = home.builders().front();

    // The keys go to a text field of the page, which must not take them.
    app.page().run(R"(
        const field = document.createElement("input");
        field.id = "typing-here";
        field.style.cssText = "position:fixed;left:20px;top:200px;width:300px;height:40px;z-index:99999";
        document.body.append(field);
        field.focus();
        return null;
    )");
    auto press_ctrl_q = [&] {
        desktop.x().focus(app.main_window());
        desktop.x().press_key("q", {"Control_L"});
    };
    std::vector<Alert> one_dialog{
        {{"Builds in progress",
          "1 build is still running. Quit and pause them? You can resume paused builds from Build Studio next time "
          "you open the app."},
         {"Keep building", "Quit and pause builds"}}};

    press_ctrl_q();
    ASSERT_TRUE(eventually([&] { return screen_reader.alerts(pid) == one_dialog; })) << "see " << app.log();
    EXPECT_EQ(app.page().run("return document.getElementById('typing-here').value;"), "");
    ASSERT_TRUE(screen_reader.press(pid, "Keep building"));
    EXPECT_TRUE(eventually([&] { return desktop.x().find_windows(pid, "Builds in progress").empty(); }));
    ASSERT_TRUE(app.process().running());
    EXPECT_EQ(job_statuses(app), running);
    EXPECT_TRUE(group_alive(group));

    // A second build fails at once, and the note its job leaves in the data engine
    // hangs: the job runs on until the note is in.
    home.fail_builders();
    auto failing = start_builds(app, {{"p2", "Corner Books"}})[0]["id"].get<std::string>();
    running[failing] = "running";
    ASSERT_TRUE(eventually([&] { return home.engines().size() == 1 && home.builders().size() == 2; }))
        << "see " << app.log();
    EXPECT_EQ(job_statuses(app), running);
    auto engine = home.engines().front();

    press_ctrl_q();
    std::vector<Alert> two_dialog{{{"Builds in progress", quit_message}, {"Keep building", "Quit and pause builds"}}};
    ASSERT_TRUE(eventually([&] { return screen_reader.alerts(pid) == two_dialog; })) << "see " << app.log();
    e2e::keep_screen_picture(desktop, "build-jobs-quit-while-a-note-hangs.png", std::chrono::seconds(2));
    ASSERT_TRUE(screen_reader.press(pid, "Quit and pause builds"));
    // The quit does not wait for the hung engine.
    ASSERT_EQ(app.wait_exit(), std::optional<int>(0)) << "see " << app.log();

    auto journal = Json::parse(read_file(home.data() / "build-jobs.json"));
    ASSERT_EQ(journal.size(), 2u) << journal.dump(1);
    for (auto const& entry : journal) {
        EXPECT_EQ(entry["status"], "interrupted") << entry.dump();
        EXPECT_EQ(entry["error"], interrupted_error) << entry.dump();
    }
    EXPECT_TRUE(eventually([&] { return !group_alive(group); })) << "builder group " << group << " lives on";
    EXPECT_TRUE(eventually([&] { return !process_alive(engine) && !group_alive(engine); }))
        << "engine run " << engine << " lives on";
}

TEST(BuildJobs, CtrlQInTheWindowWithNoBuildRunningQuitsAtOnce) {
    auto& desktop = Desktop::shared();
    BuildHome home(desktop);
    DesktopApp app(desktop, home.settings());

    // A build that has finished holds nothing back.
    home.release_builders();
    auto job = start_builds(app, {{"p1", "Harbour Bakery"}})[0]["id"].get<std::string>();
    std::map<std::string, std::string> done{{job, "succeeded"}};
    ASSERT_TRUE(eventually([&] { return job_statuses(app) == done; }, std::chrono::seconds(60))) << "see " << app.log();

    desktop.x().focus(app.main_window());
    desktop.x().press_key("q", {"Control_L"});
    ASSERT_EQ(app.wait_exit(), std::optional<int>(0)) << "see " << app.log();
    auto journal = Json::parse(read_file(home.data() / "build-jobs.json"));
    ASSERT_EQ(journal.size(), 1u) << journal.dump(1);
    EXPECT_EQ(journal[0]["status"], "succeeded");
    for (auto builder : home.builders())
        EXPECT_TRUE(eventually([&] { return !group_alive(builder); })) << "builder group " << builder << " lives on";
}
