// Builder process groups end with the job, with a quit, with the application's death
// (the group watch) and, failing all that, at the next start.

#include "build_state_fixture.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/builder_groups.hpp"
#include "build_studio/group_watch.hpp"
#include "build_studio/job_runner.hpp"
#include "util/process.hpp"
#include "util/process_table.hpp"

#include <csignal>

#include <unistd.h>

namespace build_test {
namespace {

using namespace std::chrono_literals;

// A process that has ended but is not yet reaped keeps its entry in state Z, so it counts as gone
// here. Without that, an unreaped leader would look alive until its parent waited for it.
bool gone(pid_t pid) {
    auto entry = util::process_entry(pid);
    return !entry || entry->state == 'Z';
}

// 0 means no pid has been written yet, which lets callers poll on it. Anything else must start
// with a number, or std::stoi throws; a trailing newline does no harm.
pid_t pid_in(fs::path const& file) {
    auto text = read_text(file);
    return text.empty() ? 0 : std::stoi(text);
}

// Two requests with the same id are the same in both fields, as the second is made from the first:
// "p1" gives "Shop p1".
build::BuildRequest request(std::string const& id) {
    return {id, "Shop " + id};
}

// A builder that leaves a helper behind, holding its output open, and exits at once.
std::string leaves_a_helper(fs::path const& root) {
    // The pid is written beside its final name and moved there, so a reader finds no file or a
    // whole pid. The sleep inherits the script's output, which therefore stays open after exit 0.
    return "sleep 600 &\necho $! > '" + (root / "helper.tmp").string() + "'\nmv '" + (root / "helper.tmp").string() +
           "' '" + (root / "helper").string() + "'\nexit 0";
}

// Gone, or SIGKILL already sent to it and waiting to be acted on.
bool gone_or_killed(pid_t pid) {
    // The cheap answer comes first; the status file matters only for a process that still has a
    // live entry.
    if (gone(pid)) return true;
    // ShdPnd is a hexadecimal mask of the signals pending for the whole process, with signal n at
    // bit n - 1. SIGKILL is 9, so a mask of 100 shifted right by 8 leaves 1.
    for (auto const& line : setup_test::lines_of(fs::path("/proc") / std::to_string(pid) / "status"))
        if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGKILL - 1)) & 1;
    // The process may vanish after the first check, leaving no status lines to read, so the
    // question is asked once more.
    return gone(pid);
}

// The order matters: the helper must be known and the leader must have ended before the shutdown,
// or the quit would meet a running builder instead of a job that is only draining.
TEST_F(BuildTest, AQuitWhileTheOutputIsStillDrainedEndsTheHelpersTheBuilderLeft) {
    auto state = make_with_builder(builder(leaves_a_helper(root())));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return pid_in(root() / "helper") != 0; }));
    auto helper = pid_in(root() / "helper");
    std::string leader;
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const& s) {
        auto lines = s.lines(job.id);
        // The leader's pid is taken from the job's second line, so with fewer lines the wait goes
        // on.
        if (lines.size() < 2) return false;
        // Skips the five characters of "(pid "; std::stoi later stops at the first character that
        // is no digit.
        leader = lines[1].line.substr(lines[1].line.find("(pid ") + 5);
        return true;
    }));
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(std::stoi(leader)); }));
    // The builder has ended; its helper keeps the output open, so the job is still draining.
    state.shutdown();
    // Asked once, with no waiting: the signal must have been sent by the time shutdown() returns.
    // The next line then gives the kernel time to carry it out.
    EXPECT_TRUE(gone_or_killed(helper)) << "the quit itself ends helper " << helper;
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(helper); }));
}

TEST_F(BuildTest, AFinishedJobLeavesNoHelperRunning) {
    auto state = make_with_builder(builder(leaves_a_helper(root())));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    // No wait is needed for this file, since the script moves it into place before its exit 0 and
    // the job has already succeeded.
    auto helper = pid_in(root() / "helper");
    ASSERT_NE(helper, 0);
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(helper); }));
    // Polled, because the status alone does not promise that the file has been rewritten. Text
    // that does not parse counts as not yet.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto groups = util::parse_json(read_text(build::groups_file(data())));
        return groups && (*groups)["groups"].empty();
    })) << "the groups file forgets the job's builder";
}

TEST_F(BuildTest, TheGroupsFileNamesEachRunningBuilderWithItsStartTime) {
    // $$ is the shell's own pid, which is the builder's leader. The sleep keeps the job running
    // while the file is compared with the live process.
    auto state = make_with_builder(builder("echo $$ > '" + (root() / "leader").string() + "'\nsleep 600"));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return pid_in(root() / "leader") != 0; }));
    auto leader = pid_in(root() / "leader");
    // The builder may run before its start is noted.
    Result<util::Json> groups = std::unexpected(std::string("not read yet"));
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) {
        groups = util::parse_json(read_text(build::groups_file(data())));
        return groups && (*groups)["groups"].size() == 1;
    })) << read_text(build::groups_file(data()));
    EXPECT_EQ((*groups)["owner"]["pid"], ::getpid());
    // A pid can be handed out again, so the record pairs it with the start time; the two together
    // name one process.
    EXPECT_EQ((*groups)["owner"]["startTime"], util::process_entry(::getpid())->start_time);
    ASSERT_EQ((*groups)["groups"].size(), 1U);
    EXPECT_EQ((*groups)["groups"][0]["pid"], leader);
    EXPECT_EQ((*groups)["groups"][0]["startTime"], util::process_entry(leader)->start_time);
    // Ends the builder, which would otherwise sleep on for ten minutes after the test.
    build::build_stop(state, job.id);
    EXPECT_TRUE(sink->wait_for_status(job.id, "stopped"));
}

// A builder stand-in started the way the job runner starts one, outside any Build
// Studio state: it leads its own session and keeps a helper.
struct LooseBuilder {
    // Until wait() is called on it, the ended leader stays a zombie and its pid cannot be handed
    // out again.
    util::Child child;
    // Pid of the background sleep, or 0 if its file did not appear in time.
    pid_t helper;
};

LooseBuilder loose_builder(fs::path const& script, fs::path const& helper_file) {
    // In a new session the child's pid is also its process group id, so a signal to the negative
    // pid reaches the helper as well.
    auto child = util::spawn({.program = script,
                              .args = {},
                              .folder = script.parent_path(),
                              .environment = {{"PATH", "/usr/bin:/bin"}},
                              .session = util::Session::new_session});
    EXPECT_TRUE(child) << child.error();
    pid_t helper = 0;
    // The assignment inside the condition is meant: the loop ends at the first pid that is not 0,
    // or after 3000 rounds of 10 ms, about 30 seconds.
    for (int round = 0; round < 3000 && !(helper = pid_in(helper_file)); ++round) std::this_thread::sleep_for(10ms);
    return {std::move(*child), helper};
}

// Owners and groups are written in the same form, so one function serves both.
util::Json recorded(pid_t pid, std::uint64_t start_time) {
    return {{"pid", pid}, {"startTime", start_time}};
}

TEST_F(BuildTest, AStartEndsTheBuildersADeadApplicationLeftButNeverARecycledPid) {
    fs::create_directories(data());
    auto keeps_running = [&](std::string const& name) {
        // The closing wait keeps the leader alive beside its helper, unlike leaves_a_helper, whose
        // leader exits at once.
        return builder("sleep 600 &\necho $! > '" + (root() / (name + ".tmp")).string() + "'\nmv '" +
                       (root() / (name + ".tmp")).string() + "' '" + (root() / name).string() + "'\nwait");
    };
    auto alive = loose_builder(keeps_running("helper-a"), root() / "helper-a");
    // The leader gone (reaped), its helper still in its session.
    auto orphaned = loose_builder(builder(leaves_a_helper(root())), root() / "helper");
    auto orphaned_start = util::process_entry(orphaned.child.pid())->start_time;  // unreaped until the wait
    ASSERT_TRUE(orphaned.child.wait());
    ASSERT_TRUE(gone(orphaned.child.pid()));
    // A live process whose pid the record names with another start time: a pid handed out again.
    auto stranger = loose_builder(keeps_running("helper-s"), root() / "helper-s");
    auto stranger_start = util::process_entry(stranger.child.pid())->start_time;
    // A copy of the application that still runs (this test process) owns this record.
    auto own_start = util::process_entry(::getpid())->start_time;
    auto mine = loose_builder(keeps_running("helper-m"), root() / "helper-m");

    // Run and reaped below, so the first record's owner is a pid whose process has ended. Its
    // recorded start time of 1 would not fit a later process given that pid.
    util::Child dead_owner = *util::spawn({.program = "/bin/true", .args = {}, .folder = root(), .environment = {}});
    auto dead_owner_pid = dead_owner.pid();
    ASSERT_TRUE(dead_owner.wait());
    // One record holds three cases: a live leader, a reaped leader with a live helper, and a live
    // leader whose start time is off by one.
    write_text(data() / "running-builders-1.json",
               util::Json{{"owner", recorded(dead_owner_pid, 1)},
                          {"groups",
                           {recorded(alive.child.pid(), util::process_entry(alive.child.pid())->start_time),
                            recorded(orphaned.child.pid(), orphaned_start),
                            recorded(stranger.child.pid(), stranger_start + 1)}}}
                   .dump());
    write_text(data() / "running-builders-2.json",
               util::Json{{"owner", recorded(::getpid(), own_start)},
                          {"groups", {recorded(mine.child.pid(), util::process_entry(mine.child.pid())->start_time)}}}
                   .dump());

    // The records must be in place before this call, because making the state is the start that
    // clears up after dead owners.
    make();
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(alive.child.pid()) && gone(alive.helper); }));
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(orphaned.helper); }));
    EXPECT_FALSE(gone(stranger.child.pid())) << "a recycled pid is never signalled";
    EXPECT_FALSE(gone(stranger.helper));
    EXPECT_FALSE(gone(mine.child.pid())) << "a running application's builders are its own";
    EXPECT_FALSE(fs::exists(data() / "running-builders-1.json"));
    EXPECT_TRUE(fs::exists(data() / "running-builders-2.json"));
    // The two spared groups are ended by hand; the negative pid takes leader and helper together.
    for (auto* loose : {&stranger, &mine}) ::kill(-loose->child.pid(), SIGKILL);
}

TEST_F(BuildTest, TheGroupWatchEndsTheGroupsItWatchesWhenTheApplicationLetsGo) {
    // This leader exits at once, so the watch has to reach a group in which only the helper is
    // left.
    auto watched = loose_builder(builder(leaves_a_helper(root())), root() / "helper");
    auto forgotten_script = builder("sleep 600 &\necho $! > '" + (root() / "f.tmp").string() + "'\nmv '" +
                                    (root() / "f.tmp").string() + "' '" + (root() / "forgotten").string() + "'\nwait");
    auto forgotten = loose_builder(forgotten_script, root() / "forgotten");
    auto watch = build::GroupWatch::start();
    ASSERT_TRUE(watch);
    watch->watch(watched.child.pid());
    watch->watch(forgotten.child.pid());
    watch->forget(forgotten.child.pid());
    // The helper must still run here, or its end below would prove nothing about the watch.
    ASSERT_FALSE(gone(watched.helper));
    // Closing its pipe is what the application's death does too.
    watch.reset();
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(watched.helper); }));
    // Read after the watched helper has ended, when the watch is known to have acted, so a group
    // still running was really spared.
    EXPECT_FALSE(gone(forgotten.child.pid()));
    EXPECT_FALSE(gone(forgotten.helper));
    ::kill(-forgotten.child.pid(), SIGKILL);
}

}  // namespace
}  // namespace build_test
