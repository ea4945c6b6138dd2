/*
 * Checks the status-bar menu by driving a headless application from the outside. A typical test
 * starts a RunningApp with menu_handlers(), feeds it job records through record_job, then reads
 * the tray back from the platform and compares ids, labels, title and tooltip. Menu choices go in
 * by item id, and their effect is read from the main window's state and the emitted events. The
 * tray is fetched again after further reports, because an earlier result describes the earlier
 * state. Tests that need another start-up replace the setup handler before the RunningApp is
 * built.
 */
#include "app/run_events.hpp"
#include "runtime/eventually.hpp"
#include "status_menu/status_menu.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <map>
#include <thread>

using shell::TrayItem;
using status_menu::JobInfo;
using testing_support::RunningApp;

namespace {

// Keeps the setup handler that application_handlers() supplies and replaces three others, so
// window closing, run events and menu choices go through the real application code. The kept setup
// matters: with it the tray exists as soon as the RunningApp is built, while the test that sets it
// to nullptr finds neither tray nor state.
shell::Handlers menu_handlers() {
    auto handlers = testing_support::application_handlers();
    handlers.window_event = app::on_window_event;
    handlers.run_event = app::handle_run_event;
    handlers.tray_menu_event = status_menu::handle_menu_event;
    return handlers;
}

// Empty name and prospect_id mean "fill in a default": job("a", 1, "queued") gets the name
// "Prospect a" and the prospect "p-a". A test therefore can't get an empty name through here;
// those that want one after trimming pass white space instead.
JobInfo job(std::string id, std::uint64_t seq, std::string status, std::string name = "",
            std::string prospect_id = "") {
    if (name.empty()) name = "Prospect " + id;
    if (prospect_id.empty()) prospect_id = "p-" + id;
    return JobInfo{{"id", id},
                   {"seq", seq},
                   {"prospectId", prospect_id},
                   {"prospectName", name},
                   {"status", status},
                   {"exitCode", nullptr},
                   {"error", nullptr},
                   {"provider", "claude"},
                   {"reasoning", "medium"},
                   {"designTier", "standard"},
                   {"outputRoot", "/tmp/out"},
                   {"sessionId", nullptr},
                   {"previousDemoId", nullptr},
                   {"attempts", 1}};
}

// The labels of the items between "Recent jobs" and the last separator.
std::vector<std::string> job_labels(shell::TraySpec const& tray) {
    // Menu order is kept, so comparing the result with a list also checks the sorting. The header
    // and the "No recent jobs" line have ids without the job prefix and drop out.
    std::vector<std::string> labels;
    for (auto const& item : tray.menu)
        if (item.id.starts_with("tray:job:")) labels.push_back(item.label);
    return labels;
}

// The prefix "tray:job:" is nine characters long, so substr(9) leaves the bare job id:
// "tray:job:j1" becomes "j1". A changed prefix needs both places changed.
std::vector<std::string> job_ids(shell::TraySpec const& tray) {
    std::vector<std::string> ids;
    for (auto const& item : tray.menu)
        if (item.id.starts_with("tray:job:")) ids.push_back(item.id.substr(9));
    return ids;
}

// Returns matches in the order they were emitted, and an empty vector when there are none, so
// callers assert the size before they index.
std::vector<shell::headless::EmittedEvent> emitted_named(RunningApp& running, std::string const& name) {
    std::vector<shell::headless::EmittedEvent> found;
    for (auto& event : running.platform().emitted())
        if (event.event == name) found.push_back(event);
    return found;
}

}  // namespace

TEST(StatusMenu, StartsWithTheEmptyMenuTheTooltipZandrelAndNoTitle) {
    RunningApp running(menu_handlers());
    auto tray = running.platform().tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "zandrel-tray");
    EXPECT_EQ(tray->tooltip, "Zandrel");
    EXPECT_FALSE(tray->title.has_value());
    EXPECT_EQ(tray->icon.width, 32);
    // Four bytes for each pixel: 32 * 32 * 4 = 4096.
    EXPECT_EQ(tray->icon.rgba.size(), 4096u);

    struct Expected {
        std::string id;
        std::string label;
        bool enabled;
        bool separator;
    };
    // The header and the "No recent jobs" line are disabled, so they can be read but not chosen.
    // Order counts here, since the loop below compares by position.
    std::vector<Expected> expected{{"tray:open", "Open Zandrel", true, false},
                                   {"tray:check-updates", "Check for updates", true, false},
                                   {"", "", false, true},
                                   {"tray:recent-header", "Recent jobs", false, false},
                                   {"tray:no-jobs", "No recent jobs", false, false},
                                   {"", "", false, true},
                                   {"tray:quit", "Quit", true, false}};
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(tray->menu.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tray->menu[i].separator, expected[i].separator);
        // For a separator only the flag is compared; its id, label and enabled state are left
        // open.
        if (expected[i].separator) continue;
        EXPECT_EQ(tray->menu[i].id, expected[i].id);
        EXPECT_EQ(tray->menu[i].label, expected[i].label);
        EXPECT_EQ(tray->menu[i].enabled, expected[i].enabled);
    }
}

// Pins three rules at once: active jobs precede the others, higher seq comes first within each
// group, and at most seven jobs are listed. The title and tooltip count active jobs beyond those
// listed, so ten running jobs give "10" over seven entries.
TEST(StatusMenu, ListsRecentJobsActiveFirstThenNewestWithCountInTitleAndTooltip) {
    struct Case {
        std::string name;
        std::vector<JobInfo> reports;
        std::vector<std::string> listed_ids;
        std::optional<std::string> title;
        std::string tooltip;
    };
    // Both ends are included: finished(2, 9) yields eight jobs, j2 to j9, in rising seq order. The
    // expected lists run the other way, so arrival order can't pass for the right one.
    auto finished = [](std::uint64_t from, std::uint64_t to) {
        std::vector<JobInfo> jobs;
        for (auto seq = from; seq <= to; ++seq) jobs.push_back(job("j" + std::to_string(seq), seq, "succeeded"));
        return jobs;
    };
    auto running_jobs = [] {
        std::vector<JobInfo> jobs;
        for (std::uint64_t seq = 1; seq <= 10; ++seq) jobs.push_back(job("r" + std::to_string(seq), seq, "running"));
        return jobs;
    };
    auto queued_then_finished = finished(2, 9);
    // The queued job has the lowest seq and is reported first, so only its being active can put it
    // on top. It takes one of the seven places, which leaves j9 to j4 and pushes out j3 and j2.
    queued_then_finished.insert(queued_then_finished.begin(), job("j1", 1, "queued"));

    std::vector<Case> cases{
        {"eight finished jobs", finished(1, 8), {"j8", "j7", "j6", "j5", "j4", "j3", "j2"}, std::nullopt, "Zandrel"},
        {"one queued among finished ones",
         queued_then_finished,
         {"j1", "j9", "j8", "j7", "j6", "j5", "j4"},
         "1",
         "Zandrel - 1 active build job(s)"},
        {"ten running jobs",
         running_jobs(),
         {"r10", "r9", "r8", "r7", "r6", "r5", "r4"},
         "10",
         "Zandrel - 10 active build job(s)"},
        {"a status outside the table is not active",
         {job("x", 1, "Running"), job("y", 2, "paused")},
         {"y", "x"},
         std::nullopt,
         "Zandrel"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case, so that jobs recorded in one don't show up in the next.
        RunningApp running(menu_handlers());
        for (auto const& report : c.reports) status_menu::record_job(running.app(), report);
        auto tray = running.platform().tray();
        ASSERT_TRUE(tray);
        EXPECT_EQ(job_ids(*tray), c.listed_ids);
        EXPECT_EQ(tray->title, c.title);
        EXPECT_EQ(tray->tooltip, c.tooltip);
        for (auto const& item : tray->menu) EXPECT_NE(item.id, "tray:no-jobs");
    }
}

// Reports with the same id replace one another instead of adding entries. Once the job has
// succeeded its entry stays, but the title goes away altogether rather than showing "0".
TEST(StatusMenu, KeepsOneEntryPerJobWithItsLatestStatus) {
    RunningApp running(menu_handlers());
    status_menu::record_job(running.app(), job("a", 1, "queued", "Cafe One"));
    status_menu::record_job(running.app(), job("a", 1, "running", "Cafe One"));
    auto tray = running.platform().tray();
    EXPECT_EQ(job_labels(*tray), std::vector<std::string>{"Building - Cafe One"});
    EXPECT_EQ(tray->title, std::optional<std::string>("1"));
    EXPECT_EQ(tray->tooltip, "Zandrel - 1 active build job(s)");

    status_menu::record_job(running.app(), job("a", 1, "succeeded", "Cafe One"));
    tray = running.platform().tray();
    EXPECT_EQ(job_labels(*tray), std::vector<std::string>{"Ready - Cafe One"});
    EXPECT_FALSE(tray->title.has_value());
    EXPECT_EQ(tray->tooltip, "Zandrel");
}

TEST(StatusMenu, AJobThatEndsLeavesTheActiveGroupAndTheCountFollowsEveryChange) {
    RunningApp running(menu_handlers());
    // Reported out of seq order, as jobs of several starts interleave.
    for (std::uint64_t seq : {4, 9, 1, 7, 10, 2, 6, 3, 8, 5})
        status_menu::record_job(running.app(), job("r" + std::to_string(seq), seq, "running"));
    // Ends r10 first and r4 last, odd ones as failed and even ones as succeeded. The finished
    // group must still read r10, r9, r8, r7, which shows that seq decides the order and not the
    // time of the report. With r3, r2 and r1 still running, four places are left for finished
    // jobs.
    for (std::uint64_t seq = 10; seq >= 4; --seq)
        status_menu::record_job(running.app(), job("r" + std::to_string(seq), seq, seq % 2 ? "failed" : "succeeded"));
    auto tray = running.platform().tray();
    EXPECT_EQ(job_ids(*tray), (std::vector<std::string>{"r3", "r2", "r1", "r10", "r9", "r8", "r7"}));
    EXPECT_EQ(tray->title, std::optional<std::string>("3"));
    // A finished job queued again comes back to the front.
    status_menu::record_job(running.app(), job("r9", 9, "queued"));
    // Now four jobs are active: r9 leads them by its seq, and the three places left go to r10, r8
    // and r7.
    tray = running.platform().tray();
    EXPECT_EQ(job_ids(*tray), (std::vector<std::string>{"r9", "r3", "r2", "r1", "r10", "r8", "r7"}));
    EXPECT_EQ(tray->title, std::optional<std::string>("4"));
}

TEST(StatusMenu, LabelsAJobWithItsStatusWordAndTrimmedShortenedName) {
    // 26 letters and 10 digits make 36 characters, the longest name that is shown whole. One more
    // and the label keeps 33 characters plus "...", which is again 36.
    std::string name36 = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name37 = name36 + "!";
    // 37 letters of two bytes each: cut by characters, never inside one.
    std::string accented;
    for (int i = 0; i < 37; ++i) accented += "\xC3\xA9";  // é
    std::string accented33;
    for (int i = 0; i < 33; ++i) accented33 += "\xC3\xA9";
    std::string cyrillic36;
    // 36 characters but 72 bytes. A limit counted in bytes would shorten this name, so the case
    // expects it unchanged.
    for (int i = 0; i < 36; ++i) cyrillic36 += "\xD0\x96";  // Ж

    struct Case {
        std::string status;
        std::string name;
        std::string label;
    };
    // Status words match exactly, letter case included: "Running" and the empty status both fall
    // back to "Job". The name of three spaces gets past the default in job(), which replaces only
    // an empty string, and is then trimmed to nothing.
    std::vector<Case> cases{
        {"queued", "Bakery", "Queued - Bakery"},
        {"running", "  Blue Door  ", "Building - Blue Door"},
        {"succeeded", "x", "Ready - x"},
        {"failed", "x", "Failed - x"},
        {"stopped", "x", "Stopped - x"},
        {"interrupted", "x", "Paused - x"},
        {"Running", "x", "Job - x"},
        {"", "x", "Job - x"},
        {"running", name36, "Building - " + name36},
        {"running", name37, "Building - " + name36.substr(0, 33) + "..."},
        {"running", accented, "Building - " + accented33 + "..."},
        {"running", cyrillic36, "Building - " + cyrillic36},
        {"running", "   ", "Building - "},
        // No-break space, ideographic space and tab are white space too.
        {"running", "\xC2\xA0\t Shop \xE3\x80\x80", "Building - Shop"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status + " / " + c.name);
        EXPECT_EQ(status_menu::job_label(job("id", 1, c.status, c.name)), c.label);
    }
    // A name that is all white space still gives " - " and nothing more.
    EXPECT_EQ(status_menu::display_name(" \n "), "");
}

// Splits start-up in two: setup registers the state, and install() runs later from the test.
// Reports made in between must land in the state's map even though there is no tray to update.
TEST(StatusMenu, KeepsReportsThatArriveBeforeTheItemAndListsThemFromTheNextReport) {
    auto handlers = menu_handlers();
    handlers.setup = [](shell::App const& app) -> Status {
        app.manage(std::make_shared<status_menu::StatusMenuState>());
        return {};
    };
    RunningApp running(handlers);
    auto state = running.app().state<status_menu::StatusMenuState>();
    status_menu::record_job(running.app(), job("early", 1, "running"));
    EXPECT_FALSE(running.platform().tray().has_value()) << "no item yet, so nothing was applied";
    EXPECT_EQ(state->jobs.size(), 1u);

    ASSERT_TRUE(status_menu::install(running.app()));
    auto tray = running.platform().tray();
    EXPECT_TRUE(job_ids(*tray).empty()) << "the item starts with the empty menu";
    EXPECT_EQ(tray->tooltip, "Zandrel");

    // Installing doesn't draw the jobs already recorded; this second report does. Both are active,
    // so "later" with seq 2 comes before "early" with seq 1, and the title counts both.
    status_menu::record_job(running.app(), job("later", 2, "queued"));
    tray = running.platform().tray();
    EXPECT_EQ(job_ids(*tray), (std::vector<std::string>{"later", "early"}));
    EXPECT_EQ(tray->title, std::optional<std::string>("2"));
}

TEST(StatusMenu, IgnoresReportsWhenItsStateIsNotRegistered) {
    auto handlers = menu_handlers();
    // Without a setup handler nothing registers StatusMenuState, so record_job must cope with
    // finding no state.
    handlers.setup = nullptr;
    RunningApp running(handlers);
    status_menu::record_job(running.app(), job("a", 1, "running"));
    EXPECT_FALSE(running.platform().tray().has_value());
    EXPECT_EQ(running.app().state<status_menu::StatusMenuState>(), nullptr);
}

TEST(StatusMenu, ReturnsTheErrorWhenTheItemCannotBeCreated) {
    ::setenv("ZANDREL_HEADLESS_FAULT", "tray", 1);
    // Declared before the RunningApp because the setup handler writes to it by reference. It
    // starts out as a success, so the assertion below also fails if setup never ran.
    Status installed;
    auto handlers = menu_handlers();
    handlers.setup = [&installed](shell::App const& app) -> Status {
        app.manage(std::make_shared<status_menu::StatusMenuState>());
        // The failure is kept for the test and setup itself still reports success, so the
        // application starts and its state can be examined afterwards.
        installed = status_menu::install(app);
        return {};
    };
    RunningApp running(handlers);
    ::unsetenv("ZANDREL_HEADLESS_FAULT");
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "the status-bar item could not be created");
    EXPECT_FALSE(running.app().state<status_menu::StatusMenuState>()->tray_id.has_value());
}

TEST(StatusMenu, AppliesReportsFromManyThreadsWithoutLosingAny) {
    RunningApp running(menu_handlers());
    std::vector<std::thread> reporters;
    // Shared by the threads so that no two jobs get the same seq, whichever thread asks first.
    std::atomic<std::uint64_t> next_seq{1};
    // Each thread takes its own copy of t, since the loop variable changes while the threads run;
    // the other locals are shared by reference and outlive the joins.
    for (int t = 0; t < 8; ++t)
        reporters.emplace_back([&, t] {
            // Eight threads with 20 jobs each make 160 distinct ids. The last job of each thread
            // is finished, which leaves 8 * 19 = 152 running.
            for (int i = 0; i < 20; ++i) {
                auto seq = next_seq.fetch_add(1);
                status_menu::record_job(running.app(), job("t" + std::to_string(t) + "-" + std::to_string(i), seq,
                                                           i == 19 ? "succeeded" : "running"));
            }
        });
    for (auto& reporter : reporters) reporter.join();
    auto state = running.app().state<status_menu::StatusMenuState>();
    {
        // Reading the map directly needs its mutex. The inner block releases it before record_job
        // is called again.
        std::lock_guard lock(state->jobs_mutex);
        EXPECT_EQ(state->jobs.size(), 160u);
    }
    // One more report shows the whole map: 152 running jobs, the newest first.
    status_menu::record_job(running.app(), job("last", 1000, "succeeded"));
    auto tray = running.platform().tray();
    EXPECT_EQ(tray->title, std::optional<std::string>("152"));
    EXPECT_EQ(job_ids(*tray).size(), 7u);
    EXPECT_NE(job_ids(*tray).front(), "last") << "active jobs come before finished ones";
}

// Where the test before checks that no job is lost, this one compares the tray itself after each
// burst, with no extra report to refresh it. A thread that applied an older view of the jobs after
// a newer one would leave a wrong label, title or tooltip behind.
TEST(StatusMenu, ReportsThatRaceFromManyThreadsEndShowingTheLastState) {
    RunningApp running(menu_handlers());
    constexpr int threads = 8;
    constexpr int jobs_per_thread = 4;
    std::atomic<std::uint64_t> next_seq{1};
    // Each job's last record, as its own thread reported it: what the item must show in the end.
    std::map<std::string, JobInfo> last_reported;
    // Rounds share one application, so jobs pile up: 32 after the first round, 64 after the
    // second. The expected list is built from all of them, not just the latest round's.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // One map for each thread, sized before any thread starts. A thread writes only to its own
        // slot, so no lock is needed, and the main thread reads them after the joins.
        std::vector<std::map<std::string, JobInfo>> reported(threads);
        // Holds the threads back until all eight have arrived, so that their reports overlap
        // instead of running one after another as the threads are created.
        std::barrier start(threads);
        std::vector<std::thread> reporters;
        for (int t = 0; t < threads; ++t)
            reporters.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int j = 0; j < jobs_per_thread; ++j) {
                    auto id = "r" + std::to_string(round) + "-t" + std::to_string(t) + "-" + std::to_string(j);
                    // Taken once for each job and reused for its whole trail, since seq gives the
                    // job's place in the list and not the age of a report.
                    auto seq = next_seq.fetch_add(1);
                    // Some jobs are still building when the round ends; the title must count them.
                    bool left_running = j == jobs_per_thread - 1 && (t + round) % 3 == 0;
                    // Only a thread's last job can stay running, and only when (t + round) divides
                    // by 3: in round 0 those are threads 0, 3 and 6, in round 1 threads 2 and 5.
                    // The other jobs end, odd j as failed and even j as succeeded.
                    std::vector<std::string> trail{"queued", "running"};
                    if (!left_running) trail.push_back(j % 2 ? "failed" : "succeeded");
                    for (auto const& status : trail) {
                        auto record = job(id, seq, status);
                        status_menu::record_job(running.app(), record);
                        // Each status overwrites the one before, so the map ends with the job's
                        // final record. Reports for one job come from one thread, which makes
                        // "final" well defined.
                        reported[t][id] = record;
                    }
                }
            });
        for (auto& reporter : reporters) reporter.join();
        // insert() keeps an existing entry when the key is already there. That does no harm here
        // because ids contain the round number and so never repeat between rounds.
        for (auto const& mine : reported) last_reported.insert(mine.begin(), mine.end());

        std::vector<JobInfo> expected;
        for (auto const& [id, record] : last_reported) expected.push_back(record);
        // Works out the order independently of the menu: active first, then falling seq. Seq is
        // unique, so there are no ties and only one right order.
        std::ranges::sort(expected, [](JobInfo const& a, JobInfo const& b) {
            if (status_menu::is_active(a) != status_menu::is_active(b)) return status_menu::is_active(a);
            return status_menu::seq_of(a) > status_menu::seq_of(b);
        });
        auto active = std::size_t(std::ranges::count_if(expected, status_menu::is_active));
        std::vector<std::string> expected_labels;
        for (std::size_t i = 0; i < 7 && i < expected.size(); ++i)
            expected_labels.push_back(status_menu::job_label(expected[i]));

        auto tray = running.platform().tray();
        ASSERT_TRUE(tray);
        EXPECT_EQ(job_labels(*tray), expected_labels);
        // No active jobs means no title at all, not the text "0".
        EXPECT_EQ(tray->title, active > 0 ? std::optional(std::to_string(active)) : std::nullopt);
        EXPECT_EQ(tray->tooltip, status_menu::tooltip_for(active));
    }
}

TEST(StatusMenu, OpenShowsRestoresAndFocusesTheMainWindow) {
    RunningApp running(menu_handlers());
    auto& platform = running.platform();
    // The window is hidden first, so that finding it visible later can only come from the menu
    // choice.
    EXPECT_FALSE(platform.close_window("main")) << "closing hides the window";
    ASSERT_FALSE(platform.window("main")->visible);

    platform.choose_tray_item("tray:open");
    auto window = platform.window("main");
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    // Opening the window is handled without telling the page: no event goes out, unlike the update
    // and job items.
    EXPECT_TRUE(platform.emitted().empty());
}

TEST(StatusMenu, CheckForUpdatesShowsTheWindowThenEmitsNull) {
    RunningApp running(menu_handlers());
    auto& platform = running.platform();
    EXPECT_FALSE(platform.close_window("main"));
    platform.choose_tray_item("tray:check-updates");
    auto events = emitted_named(running, "tray:check-updates");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_TRUE(platform.window("main")->visible);
}

TEST(StatusMenu, ChoosingARecentJobOpensTheWindowAndEmitsItsIds) {
    struct Case {
        std::string item;
        std::optional<std::string> payload;
    };
    // An id that is empty or was never reported emits nothing. The prospect "p-42" differs from
    // the default "p-j1" in job(), so the expected payload proves that the value comes from the
    // record.
    std::vector<Case> cases{
        {"tray:job:j1", R"({"jobId":"j1","prospectId":"p-42"})"},
        {"tray:job:", std::nullopt},
        {"tray:job:unknown", std::nullopt},
        {"tray:recent-header", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.item);
        RunningApp running(menu_handlers());
        status_menu::record_job(running.app(), job("j1", 1, "succeeded", "Cafe", "p-42"));
        EXPECT_FALSE(running.platform().close_window("main"));
        running.platform().choose_tray_item(c.item);
        auto events = emitted_named(running, "tray:open-job");
        if (c.payload) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].payload.dump(), *c.payload);
        } else {
            EXPECT_TRUE(events.empty());
        }
        // The prefix alone decides this: an empty or unknown job id still brings the window up,
        // even though no event follows. The header leaves it hidden.
        bool shows_window = c.item.starts_with("tray:job:");
        EXPECT_EQ(running.platform().window("main")->visible, shows_window);
    }
}

TEST(StatusMenu, AJobStaysChoosableAfterBuildStudioForgetsIt) {
    RunningApp running(menu_handlers());
    // Only reports fill the map; nothing removes from it.
    status_menu::record_job(running.app(), job("j1", 1, "failed", "Old", "p-1"));
    // Eight newer jobs push j1 out of the seven listed, which are now n9 to n3. Choosing it must
    // still find its prospect, so the lookup has to use the full map and not the visible items.
    for (std::uint64_t seq = 2; seq <= 9; ++seq)
        status_menu::record_job(running.app(), job("n" + std::to_string(seq), seq, "succeeded"));
    EXPECT_EQ(job_ids(*running.platform().tray()).size(), 7u);
    running.platform().choose_tray_item("tray:job:j1");
    auto events = emitted_named(running, "tray:open-job");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"jobId":"j1","prospectId":"p-1"})");
}

TEST(StatusMenu, WithoutAMainWindowOpenDoesNothingAndEventsStillGoOut) {
    // No window-event handler: the close really closes.
    auto handlers = menu_handlers();
    // With the usual handler, closing merely hides the window and close_window returns false. Here
    // it returns true and the window is gone, so the menu choices below run with nothing to show.
    handlers.window_event = nullptr;
    RunningApp running(handlers);
    ASSERT_TRUE(running.platform().close_window("main"));
    status_menu::record_job(running.app(), job("j1", 1, "succeeded", "Cafe", "p-1"));
    running.platform().choose_tray_item("tray:open");
    running.platform().choose_tray_item("tray:check-updates");
    running.platform().choose_tray_item("tray:job:j1");
    EXPECT_FALSE(running.platform().window("main").has_value());
    // Both events are expected even without a window, so emitting them must not depend on showing
    // it first.
    EXPECT_EQ(emitted_named(running, "tray:check-updates").size(), 1u);
    EXPECT_EQ(emitted_named(running, "tray:open-job").size(), 1u);
}

TEST(StatusMenu, QuitWithoutActiveJobsExitsWithStatusZeroAndShowsNoWindow) {
    RunningApp running(menu_handlers());
    EXPECT_FALSE(running.platform().close_window("main"));
    running.platform().choose_tray_item("tray:quit");
    // Waits for the application to finish before the outcome is read. The assertion checks both
    // layers, that there is an outcome and that it holds a result, before the exit code is taken
    // from it.
    auto outcome = running.join();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->exit_code, 0);
    EXPECT_FALSE((*outcome)->restart);
    EXPECT_FALSE(running.platform().window("main")->visible);
    // With no active job to lose, quitting asks nothing; the hidden window also stays hidden.
    EXPECT_TRUE(running.platform().dialogs().empty());
}
