// No builder outlives the application: the headless application as a real process,
// killed with SIGKILL while two stand-in builders run, then started again.

#include "support/app_process.hpp"
#include "util/files.hpp"
#include "util/process_table.hpp"
#include "util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::AppProcess;
using util::Json;

// Each run notes its pid (it leads its own session) and keeps a helper in its group.
constexpr char builder_script[] = R"(#!/bin/sh
echo $$ >> "$(dirname "$0")/builders"
sleep 3600 &
wait
)";

// Waits for the event itself; the bound only keeps a broken build from hanging.
bool eventually(std::function<bool()> const& condition) {
    // The deadline uses the steady clock, so a change of the wall clock can neither cut the wait
    // short nor stretch it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tried before the deadline in each round, so one that already holds returns
    // without a sleep. Running out of time gives false, and the caller's ASSERT or EXPECT reports
    // it.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A failed ASSERT_TRUE leaves just this helper: the test is marked as failed, but the caller
// carries on.
void write_file(fs::path const& path, std::string const& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(util::write_file(path, text));
    if (executable) fs::permissions(path, fs::perms(0755));
}

// A home and data folder with the app-owned tools the builders preflight looks for
// in place (so a build start installs nothing) and a stand-in builder.
class BuilderHome {
public:
    BuilderHome() {
        write_file(data() / "toolchain/node/node-v22.22.3-linux-x64/bin/node", "#!/bin/sh\necho v22.22.3\n", true);
        write_file(data() / "toolchain/claude/bin/claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n", true);
        auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        // Whole seconds since the epoch, as decimal text: the recorded check is as recent as this
        // home.
        write_file(data() / "updates/claude-last-check.txt", std::to_string(now.count()));
        write_file(builder(), builder_script, true);
        fs::create_directories(folder_.path() / "home");
        fs::create_directories(work());
    }
    // A builder leads its own session, so its pid is also its group's id, and the negative pid
    // reaches the helper too. Without this, a test that fails halfway would leave each `sleep`
    // running for up to an hour. The body runs before folder_ is destroyed, so the list of pids
    // can still be read; for a group that is already gone, kill just fails.
    ~BuilderHome() {
        for (auto pid : builders()) ::kill(-pid, SIGKILL);
    }

    // Both download locations point back at this machine, so a run that tried to fetch a tool
    // would get nothing from outside.
    [[nodiscard]] util::Environment settings() const {
        auto nowhere = "http://127.0.0.1:9";
        return {{"HOME", (folder_.path() / "home").string()},
                {"XDG_DATA_HOME", (folder_.path() / "data").string()},
                {"ZDR_NODE_VERSION", "22.22.3"},
                {"ZANDREL_NODE_DIST_URL", nowhere},
                {"ZANDREL_CLAUDE_RELEASES_URL", nowhere},
                {"ZANDREL_CLAUDE_BIN", builder().string()}};
    }
    // This has to stay below the XDG_DATA_HOME handed out by settings(), or the tools put here
    // would not be found.
    [[nodiscard]] fs::path data() const { return folder_.path() / "data/app.zandrel.desktop"; }
    [[nodiscard]] fs::path builder() const { return folder_.path() / "builder.sh"; }
    [[nodiscard]] fs::path work() const { return folder_.path() / "work"; }

    // The script appends its pid to a file beside itself, which is why builder() must lie directly
    // in folder_. The list holds every run so far in order of start, ended ones included, and is
    // empty while the file does not exist.
    [[nodiscard]] std::vector<pid_t> builders() const {
        std::vector<pid_t> pids;
        std::ifstream in(folder_.path() / "builders");
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

private:
    util_test::TempFolder folder_;
};

fs::path application() {
    return fs::path(ZANDREL_BINARY_DIR) / "zandrel-headless";
}

// How many of the builders' sessions still hold a live process.
std::size_t sessions_alive(std::vector<pid_t> const& leaders) {
    std::size_t alive = 0;
    // A session counts while anything in it lives: a dead shell whose `sleep` goes on still adds
    // one.
    for (auto leader : leaders)
        if (!util::session_members(leader).empty()) ++alive;
    return alive;
}

Json start_two_builds(AppProcess& app) {
    auto answer = app.call("build_start", {{"requests", Json::array({{{"prospectId", "p1"}, {"prospectName", "One"}},
                                                                     {{"prospectId", "p2"}, {"prospectName", "Two"}}})},
                                           {"provider", "claude"},
                                           {"reasoning", "high"},
                                           {"designTier", "premium"}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    return answer["value"];
}

// Each builder and its helper are up.
bool both_at_work(BuilderHome const& home) {
    // The script writes its pid before it starts `sleep`, so two pids alone do not show that the
    // helpers run. Two members in each session, the shell and its `sleep`, do.
    auto leaders = home.builders();
    if (leaders.size() != 2) return false;
    for (auto leader : leaders)
        if (util::session_members(leader).size() != 2) return false;
    return true;
}

// After a restart: both jobs interrupted, and a resume runs exactly one more builder.
void resume_runs_one_builder(BuilderHome const& home, Json const& jobs) {
    AppProcess app(application(), home.work(), home.settings());
    auto listed = app.call("build_list", Json::object());
    ASSERT_EQ(listed["ok"], true) << listed.dump();
    for (auto const& job : listed["value"]) EXPECT_EQ(job["status"], "interrupted") << job.dump();
    // Taken before the resume, so it holds the killed application's builders alone. They must all
    // be gone before the resume, or the count of one at the end could include a survivor.
    auto before = home.builders();
    EXPECT_TRUE(eventually([&] { return sessions_alive(before) == 0; }))
        << "nothing is left of the killed application's builders";

    auto resumed = app.call("build_resume", {{"jobId", jobs[0]["id"]}});
    ASSERT_EQ(resumed["ok"], true) << resumed.dump();
    // Pids are only appended, so going from two entries to three means the resumed builder has
    // started, and the last entry is its own.
    ASSERT_TRUE(eventually([&] { return home.builders().size() == before.size() + 1; }));
    auto all = home.builders();
    ASSERT_TRUE(eventually([&] { return util::session_members(all.back()).size() == 2; }));
    EXPECT_EQ(sessions_alive(all), 1U) << "exactly one builder runs";
}

TEST(BuildersEndWithTheApplication, AKilledApplicationTakesItsBuildersWithIt) {
    // SIGKILL alone, and a session manager's SIGTERM followed by its SIGKILL.
    for (auto const& signals : {std::vector<int>{SIGKILL}, std::vector<int>{SIGTERM, SIGKILL}}) {
        SCOPED_TRACE(signals.size() == 1 ? "SIGKILL" : "SIGTERM, then SIGKILL");
        BuilderHome home;
        Json jobs;
        {
            AppProcess app(application(), home.work(), home.settings());
            jobs = start_two_builds(app);
            ASSERT_TRUE(eventually([&] { return both_at_work(home); }));
            for (auto signal_number : signals) {
                // A process that has ended but has not been waited for still accepts signals, so
                // the SIGKILL succeeds even if the SIGTERM before it was enough.
                ASSERT_EQ(::kill(app.pid(), signal_number), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            ASSERT_TRUE(app.child().wait());
        }
        // An empty list would count as zero as well; both_at_work has already made sure that two
        // pids are there.
        EXPECT_TRUE(eventually([&] { return sessions_alive(home.builders()) == 0; }))
            << "no builder or helper outlives the application";
        resume_runs_one_builder(home, jobs);
    }
}

TEST(BuildersEndWithTheApplication, AStartEndsWhatAnApplicationKilledWithItsWatchLeftBehind) {
    BuilderHome home;
    Json jobs;
    {
        AppProcess app(application(), home.work(), home.settings());
        jobs = start_two_builds(app);
        ASSERT_TRUE(eventually([&] { return both_at_work(home); }));
        // The watch is the application's child that runs the application's own program.
        std::vector<pid_t> watches;
        for (auto const& entry : fs::directory_iterator("/proc")) {
            auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto pid = std::stoi(name);
            auto process = util::process_entry(pid);
            // A process may vanish during the scan or hide its link. With the error code,
            // read_symlink then gives an empty path, which matches nothing, instead of throwing.
            std::error_code error;
            if (process && process->parent == app.pid() &&
                fs::read_symlink(entry.path() / "exe", error) == fs::canonical(application()))
                watches.push_back(pid);
        }
        ASSERT_EQ(watches.size(), 1U);
        // The watch has to go first: left alive when the application dies, it could end the
        // builders, and the two sessions expected below would be gone.
        ASSERT_EQ(::kill(watches[0], SIGKILL), 0);
        ASSERT_EQ(::kill(app.pid(), SIGKILL), 0);
        ASSERT_TRUE(app.child().wait());
    }
    EXPECT_EQ(sessions_alive(home.builders()), 2U) << "with the watch gone, only the next start can end them";
    resume_runs_one_builder(home, jobs);
}

}  // namespace
