/*
 * Runs small shell scripts as builders through build::start and checks what each job reports, logs
 * and stores. A job's changes can be followed in two places: the sink, which holds status records
 * and output lines in the order they came, and the journal file, which is parsed again from disk.
 * Jobs run on other threads, so a test waits for a status, a log line or a slot count before its
 * next step and does not rely on timing. Scripts are held open with long sleeps or with files the
 * test creates later, which fixes the order of starts, stops and exits.
 */
#include "build_state_fixture.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/job_runner.hpp"
#include "setup/access.hpp"
#include "util/line_reader.hpp"

#include <regex>

namespace build_test {
namespace {

using namespace std::chrono_literals;

// The id also decides which job a request belongs to: a second request("p1") while that job is
// open returns the same job, so tests that want separate jobs use separate ids.
build::BuildRequest request(std::string const& id) {
    return {id, "Shop " + id};
}

// Puts the stream name in front of each line, so one string comparison checks both, as in "stderr:
// crlf".
std::vector<std::string> texts(std::vector<RecordingSink::Line> const& lines) {
    std::vector<std::string> out;
    for (auto const& line : lines) out.push_back(line.stream + ": " + line.line);
    return out;
}

// Tasks and requests queued for a job slot: a job counted here cannot be running.
std::size_t waiting_for_slots(build::BuildState const& state) {
    return state.inner().job_slots->waiting();
}

// The slots the concurrency setting holds back at this moment.
std::size_t withheld(build::BuildState const& state) {
    // Jobs and setting changes go on in other threads while a test looks, so the size is read
    // under the mutex that belongs to the list.
    std::lock_guard lock(state.inner().held_permits_mutex);
    return state.inner().held_permits.size();
}

TEST_F(BuildTest, ANewJobIsQueuedWithItsSessionAndAnOpenJobComesBackUnchanged) {
    // The long sleep keeps both jobs open to the end of the test. Had the first one ended, the
    // second request for p1 would not be meeting an open job.
    auto state = make_with_builder(builder("sleep 600"));
    auto claude = build::start(state, request("p1"), "claude", "max", "premium");
    ASSERT_TRUE(claude) << claude.error();
    EXPECT_EQ(claude->id, "job-" + std::to_string(claude->seq));
    EXPECT_EQ(claude->status, "queued");
    EXPECT_EQ(claude->attempts, 1U);
    EXPECT_EQ(claude->output_root, sites().string());
    // This is the form of a random (version 4) UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b. A missing id becomes an empty string, which fails the match instead of
    // throwing.
    EXPECT_TRUE(std::regex_match(claude->session_id.value_or(""),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    auto codex = build::start(state, request("p2"), "codex", "high", "standard");
    ASSERT_TRUE(codex);
    // A codex job starts without an id; one is taken from its output later, if the builder prints
    // it.
    EXPECT_FALSE(codex->session_id);
    ASSERT_TRUE(sink->wait_for_status(claude->id, "running"));
    ASSERT_TRUE(sink->wait_for_status(codex->id, "running"));
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const& s) { return s.lines(codex->id).size() >= 2; }));
    // The journal is written off the job's path: wait until it holds both changes.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->size() == 2 &&
               std::ranges::all_of(*stored, [](auto const& job) { return job.status == "running"; });
    })) << read_text(journal());

    // Snapshots for the "nothing happened" checks. They are taken only after both jobs are
    // running, logged and stored, because a write still on its way would look like an effect of
    // the repeated request.
    auto journal_before = read_text(journal());
    auto reported = sink->statuses().size();
    // Provider, reasoning and tier all differ from the open job's on purpose: the answer must
    // still say claude and max, so a repeated request cannot alter a job under way.
    auto again = build::start(state, request("p1"), "codex", "low", "standard");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, claude->id);
    EXPECT_EQ(again->provider, "claude");
    EXPECT_EQ(again->reasoning, "max");
    EXPECT_EQ(sink->statuses().size(), reported) << "no event";
    EXPECT_EQ(read_text(journal()), journal_before) << "no journal write";
}

TEST_F(BuildTest, ABuilderRunsInTheRepositoryWithTheBuildVariablesAndItsOutputIsForwarded) {
    env.set("ANTHROPIC_API_KEY", "must-not-leak");
    // Each output line checks one thing: the working directory, the first, third and fourth
    // arguments, the variables, a CRLF ending on standard error, and a last line with no newline.
    // The shell prints "none" for the key if the variable is unset or empty, which shows that the
    // value set above did not reach the builder.
    auto script = builder(
        "echo \"cwd=$(pwd)\"\necho \"args=$1|$3|$4\"\necho \"tier=$ZANDREL_DESIGN_TIER root=$ORV_DEMO_OUTPUT_ROOT\"\n"
        "echo \"clients=$ZANDREL_CLIENTS_ROOT key=${ANTHROPIC_API_KEY:-none}\"\nprintf 'crlf\\r\\n' >&2\n"
        "printf 'no newline at the end'\nexit 3");
    auto state = make_with_builder(script);
    auto job = build::start(state, request("p1"), "claude", "high", "ultra_premium");
    ASSERT_TRUE(job);
    ASSERT_TRUE(sink->wait_for_status(job->id, "failed"));

    EXPECT_EQ(sink->status_trail(job->id), (std::vector<std::string>{"queued", "running", "failed"}));
    auto final_record = sink->statuses().back();
    // A builder that ran and exited non-zero gives a failed job with its exit code and no error
    // text. The error text is there for failures such as a spawn that did not work.
    EXPECT_EQ(final_record.exit_code, 3);
    EXPECT_FALSE(final_record.error);

    auto lines = texts(sink->lines(job->id));
    // Two lines come from the runner (starting, spawned) and six from the script, which makes
    // eight. The check also guards the two indexed reads below.
    ASSERT_GE(lines.size(), 8U);
    EXPECT_EQ(lines[0], "stdout: starting claude build agent (high, ultra_premium); output root: " + sites().string());
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("stdout: spawned claude build agent \\(pid [0-9]+\\); waiting for CLI output")))
        << lines[1];
    // Standard output and standard error are separate pipes, so their lines can arrive mixed in
    // either order. The builder's lines are therefore looked up anywhere in the log, not at fixed
    // positions.
    auto has = [&](std::string const& line) { return std::ranges::find(lines, line) != lines.end(); };
    EXPECT_TRUE(has("stdout: cwd=" + repo().string()));
    EXPECT_TRUE(has("stdout: args=-p|--session-id|" + *job->session_id));
    EXPECT_TRUE(has("stdout: tier=ultra_premium root=" + sites().string()));
    EXPECT_TRUE(has("stdout: clients=" + (root() / "home/Zandrel/Clients").string() + " key=none"));
    EXPECT_TRUE(has("stderr: crlf"));
    EXPECT_TRUE(has("stdout: no newline at the end"));
    EXPECT_TRUE(fs::is_directory(root() / "home/Zandrel/Clients"));

    // The journal is written right after the report.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal()));
        // Compares the whole record, so a field that is lost or changed on its way through the
        // JSON fails here too.
        return stored && stored->size() == 1 && stored->at(0) == final_record;
    })) << read_text(journal());
}

TEST_F(BuildTest, AJobThatCannotStartFailsWithTheSystemsReason) {
    auto state = make_with_builder(root() / "no-such-builder");
    auto job = build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(job);
    ASSERT_TRUE(sink->wait_for_status(job->id, "failed"));
    // The text after the colon is the system's own message for a missing file, passed on
    // unchanged.
    EXPECT_EQ(sink->statuses().back().error, "spawn failed: No such file or directory");
}

TEST_F(BuildTest, ABareBuilderNameIsFoundOnTheSearchPath) {
    auto folder = root() / "bin";
    write_executable(folder / "claude-nightly", "#!/bin/sh\necho nightly ran\n");
    // Only the folder put first in the path holds claude-nightly, so the job can succeed only if
    // the bare name is looked up there.
    env.set("PATH", folder.string() + ":/usr/bin:/bin");
    build::Settings settings;
    settings.claude_bin = "claude-nightly";
    auto state = make(settings);
    ASSERT_TRUE(state.set_output_root(sites().string()));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    EXPECT_EQ(sink->lines(job.id).back().line, "nightly ran");
}

TEST_F(BuildTest, AnErrorWithBytesThatAreNotUtf8StillReachesTheJournal) {
    auto state = make_with_builder(builder("exit 0"));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    // The byte 0xFF never occurs in valid UTF-8, so it cannot go into JSON text as it is.
    build::update_status(state, job.id, "failed", 1, std::string("engine said \xff"));
    // A second change with a different exit code shows that the writer survived the bad text: the
    // wait below ends only when code 2 is on disk. It passes no error, and the earlier error is
    // still expected in the record afterwards.
    build::update_status(state, job.id, "failed", 2);
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->at(0).exit_code == 2;
    })) << "later changes are still written: "
        << read_text(journal());
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, so one bad byte turns into
    // one such character and the rest of the text is kept.
    EXPECT_EQ(stored->at(0).error, "engine said \xEF\xBF\xBD");
}

TEST_F(BuildTest, ManyQuickChangesAllReachTheJournalAndShutdownWritesTheLastState) {
    util::Json entries = util::Json::array();
    for (std::uint64_t seq = 1; seq <= 2000; ++seq)
        entries.push_back({{"id", "job-" + std::to_string(seq)},
                           {"seq", seq},
                           {"prospectId", "p" + std::to_string(seq)},
                           {"prospectName", "Shop"},
                           {"status", "succeeded"},
                           {"provider", "claude"},
                           {"reasoning", "high"},
                           {"designTier", "premium"},
                           {"outputRoot", sites().string()}});
    // The journal must be on disk before the state is made, since the state takes these jobs from
    // it. With 2000 entries the file is large, so writes are slow compared with the changes below.
    write_text(journal(), entries.dump());
    auto state = make_with_builder(builder("exit 0"));
    // Changes from several threads at once, faster than the journal can be written.
    std::vector<std::thread> writers;
    // Each thread has its own block of jobs and its own exit codes, so no two write to the same
    // job and the final values are known. Thread 3 changes job-1501 to job-1750 with codes 3001 to
    // 3250.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&state, t] {
            for (int i = 1; i <= 250; ++i)
                build::update_status(state, "job-" + std::to_string(t * 500 + i), "failed", t * 1000 + i);
        });
    for (auto& writer : writers) writer.join();
    // Index 1749 is job-1750, the last change of thread 3. This shows that changes reach the disk
    // while the state is still running; the other threads' jobs are checked after the shutdown.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->size() == 2000 && stored->at(1749).exit_code == 3250;
    }));
    // The last change right before the quit is not lost.
    build::update_status(state, "job-2000", "stopped", 99);
    // The file is read straight after this call with no waiting, so shutdown must not return
    // before the last state is written.
    state.shutdown();
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2000U);
    for (int t = 0; t < 4; ++t)
        for (int i = 1; i <= 250; ++i) {
            // Jobs are stored in order of seq, starting at 1, so job-N sits at index N - 1: for t
            // = 2 and i = 1 that is index 1000, which is job-1001 with exit code 2001.
            auto const& job = stored->at(static_cast<std::size_t>(t * 500 + i - 1));
            ASSERT_EQ(job.status, "failed") << job.id;
            ASSERT_EQ(job.exit_code, t * 1000 + i) << job.id;
        }
    EXPECT_EQ(stored->back().status, "stopped");
    EXPECT_EQ(stored->back().exit_code, 99);
    // No temporary file may be left beside the journal once the last write is done.
    EXPECT_FALSE(fs::exists(data() / "build-jobs.json.tmp"));
}

TEST_F(BuildTest, JobsWaitForASlotAndRaisingTheConcurrencyLetsThemStartAtOnce) {
    auto release = root() / "release";
    // All builders poll for the same file, so none ends before the test writes it and one write
    // releases them all.
    auto script = builder("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
    auto state = make_with_builder(script, 1);
    std::vector<build::JobInfo> jobs;
    for (auto id : {"p1", "p2", "p3"}) jobs.push_back(*build::start(state, request(id), "claude", "high", "premium"));
    // Started together, their tasks reach the slots in no set order: any one of them runs.
    auto last_status = [&](build::JobInfo const& job) { return sink->status_trail(job.id).back(); };
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) {
        // Both conditions are needed: two tasks can already be waiting while the one that got the
        // slot has not yet reported running.
        return waiting_for_slots(state) == 2 &&
               std::ranges::count_if(jobs, [&](auto const& job) { return last_status(job) == "running"; }) == 1;
    })) << "one runs, the other two wait for a slot";
    EXPECT_EQ(std::ranges::count_if(jobs, [&](auto const& job) { return last_status(job) == "queued"; }), 2);

    ASSERT_TRUE(state.set_concurrency(3));
    for (auto const& job : jobs) EXPECT_TRUE(sink->wait_for_status(job.id, "running"));

    // Lowering stops nothing; a new job waits until two of the three have ended,
    // unless the setting is raised again meanwhile.
    ASSERT_TRUE(state.set_concurrency(1));
    auto fourth = *build::start(state, request("p4"), "claude", "high", "premium");
    // The fourth and the lowering's claim on the next free slot.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return waiting_for_slots(state) == 2; }));
    EXPECT_EQ(sink->status_trail(fourth.id).back(), "queued");
    // The release file does not exist yet, so all three earlier builders still hold their slots.
    // If the fourth starts now, it is because of the raised setting and not because a job ended.
    ASSERT_TRUE(state.set_concurrency(4));
    EXPECT_TRUE(sink->wait_for_status(fourth.id, "running"));
    write_text(release, "");
    EXPECT_TRUE(sink->wait_for_status(fourth.id, "succeeded"));
    for (auto const& job : jobs) EXPECT_TRUE(sink->wait_for_status(job.id, "succeeded"));
}

// The pid of a job's builder, from the "spawned" line.
std::string builder_pid(RecordingSink const& sink, std::string const& job_id) {
    for (auto const& line : sink.lines(job_id)) {
        std::smatch found;
        if (std::regex_search(line.line, found, std::regex("^spawned .* \\(pid ([0-9]+)\\)"))) return found[1];
    }
    // Empty means that the spawned line is not in the log yet, so callers wait for a non-empty
    // result.
    return {};
}

TEST_F(BuildTest, LoweringTheConcurrencyIsNotOvertakenByAJobQueuedAfterIt) {
    // Each builder runs until the file named after its pid appears.
    auto script = builder("while [ ! -e '" + root().string() + "/release-'$$ ]; do sleep 0.05; done");
    auto state = make_with_builder(script, 3);
    std::vector<build::JobInfo> jobs;
    for (auto id : {"p1", "p2", "p3"}) jobs.push_back(*build::start(state, request(id), "claude", "high", "premium"));
    for (auto const& job : jobs) ASSERT_TRUE(sink->wait_for_status(job.id, "running"));
    // Ends one job and returns after its success is reported. The pid is known only from the job's
    // log, so the helper waits for that line before it names the file.
    auto release = [&](build::JobInfo const& job) {
        ASSERT_TRUE(sink->wait_for([&](RecordingSink const& s) { return !builder_pid(s, job.id).empty(); }));
        auto pid = builder_pid(*sink, job.id);
        write_text(root() / ("release-" + pid), "");
        ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    };

    ASSERT_TRUE(state.set_concurrency(1));
    // The lowering claims the next free slot in the jobs' queue; a job started after
    // that queues behind it.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return waiting_for_slots(state) == 1; }));
    auto fourth = *build::start(state, request("p4"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return waiting_for_slots(state) == 2; }));
    release(jobs[0]);
    // One freed slot has gone to the lowering. The other two running jobs keep theirs and the
    // fourth is still waiting, so the count must come to rest at exactly this value before the
    // fourth's status is checked.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return withheld(state) == 98; }))
        << "the lowering took the freed slot";
    EXPECT_EQ(sink->status_trail(fourth.id).back(), "queued") << "the first freed slot goes to the lowering";
    // The fourth was queued before the lowering could ask for its second slot, so this freed slot
    // is the fourth's even though the setting is already 1.
    release(jobs[1]);
    EXPECT_TRUE(sink->wait_for_status(fourth.id, "running")) << "the second freed slot goes to the fourth";
    EXPECT_EQ(sink->status_trail(jobs[2].id).back(), "running");
    release(jobs[2]);
    release(fourth);
}

TEST_F(BuildTest, StoppingAQueuedJobStopsItWhenItGetsASlotWithoutRunningTheBuilder) {
    auto release = root() / "release";
    // Each builder that runs adds a line to the runs file, so counting its lines at the end tells
    // how many were started.
    auto script = builder("echo ran >> '" + (root() / "runs").string() + "'\nwhile [ ! -e '" + release.string() +
                          "' ]; do sleep 0.05; done");
    auto state = make_with_builder(script, 1);
    auto first = *build::start(state, request("p1"), "claude", "high", "premium");
    // The second starts once the first holds the slot: started together, either could take it.
    ASSERT_TRUE(sink->wait_for_status(first.id, "running"));
    auto second = *build::start(state, request("p2"), "claude", "high", "premium");
    // Stopped while its task waits for the slot the first holds.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return waiting_for_slots(state) == 1; }));
    build::build_stop(state, second.id);
    write_text(release, "");
    ASSERT_TRUE(sink->wait_for_status(second.id, "stopped"));
    // It stayed queued until the slot came free, which happens only once the first has ended.
    EXPECT_EQ(sink->status_trail(second.id), (std::vector<std::string>{"queued", "stopped"}));
    // Both searches go over this one copy, so their positions can be compared. If the first job
    // had never succeeded, its search would give the end position, which is not less than the
    // other, and the check would fail.
    auto reported = sink->statuses();
    auto first_done = std::ranges::find_if(
        reported, [&](auto const& job) { return job.id == first.id && job.status == "succeeded"; });
    auto second_stopped =
        std::ranges::find_if(reported, [&](auto const& job) { return job.id == second.id && job.status == "stopped"; });
    EXPECT_LT(first_done, second_stopped) << "it waited for its slot first";
    auto record = *second_stopped;
    EXPECT_FALSE(record.exit_code);
    EXPECT_FALSE(record.error);
    // Not even the runner's "starting" line is logged, because the stop is noticed before the
    // job's run begins.
    EXPECT_TRUE(sink->lines(second.id).empty());
    EXPECT_EQ(setup_test::lines_of(root() / "runs").size(), 1U);
}

TEST_F(BuildTest, StoppingARunningJobEndsItsWholeBuildAndLeavesANote) {
    // Needed before the stop, since the note is left by running a node script whose arguments are
    // checked below.
    install_node();
    // The sleep is a child of the shell, and the shell waits for it. Killing the shell alone would
    // leave the sleep alive, so this script shows whether the whole group is ended.
    auto script = builder("echo $$ > '" + (root() / "pid").string() + "'\nsleep 600 & wait");
    auto state = make_with_builder(script);
    auto job = *build::start(state, request("p1"), "claude", "medium", "standard");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !read_text(root() / "pid").empty(); }));
    auto pid = std::stoi(read_text(root() / "pid"));
    build::build_stop(state, job.id);
    ASSERT_TRUE(sink->wait_for_status(job.id, "stopped"));
    EXPECT_FALSE(sink->statuses().back().exit_code);
    // Signal 0 sends nothing and only asks whether the target exists, and a negative pid means the
    // process group. The call fails once no process of the builder's group is left.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return ::kill(-pid, 0) != 0; }))
        << "the builder's helpers are gone too";
    auto calls = node_calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0],
              (std::vector<std::string>{
                  "--experimental-strip-types", "scripts/prospects.mts", "add-note", "--id", "p1",
                  "--body=Build Studio job " + job.id + " was stopped before completion (claude/medium/standard)."}));
}

// Whether the process has exited, reaped or not yet: a zombie ("Z" in its stat line) or gone.
bool has_exited(int pid) {
    // The line reads like "812 (sh) Z 1", with the state letter two characters after the closing
    // bracket's position. The file cannot be read once the process is gone, which gives the empty
    // text accepted below.
    auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto state = stat.find(") ");
    return stat.empty() || (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0);
}

TEST_F(BuildTest, AStopThatComesAfterTheBuilderExitedChangesNothingAndTheLogSaysTheBuildHadFinished) {
    install_node();
    // A helper keeps the output open after the builder's exit, so the job is still
    // finishing (draining its output) when the stop comes.
    auto script = builder("echo $$ > '" + (root() / "pid").string() + "'\nsleep 600 &\nexit 0");
    auto state = make_with_builder(script);
    auto job = *build::start(state, request("p1"), "claude", "medium", "standard");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !read_text(root() / "pid").empty(); }));
    auto pid = std::stoi(read_text(root() / "pid"));
    // The pid file appears before the script exits. Stopping on the file alone could catch a live
    // builder and give a stopped job.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return has_exited(pid); }));
    build::build_stop(state, job.id);

    // The helper would hold the output open for ten minutes, so the job can end in time only
    // because draining has a limit.
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    EXPECT_EQ(sink->status_trail(job.id), (std::vector<std::string>{"queued", "running", "succeeded"}));
    EXPECT_EQ(sink->statuses().back().exit_code, 0);
    auto late = [&] {
        return std::ranges::count_if(sink->lines(job.id),
                                     [](auto const& line) { return line.line == build::late_stop_line; });
    };
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return late() == 1; })) << late() << " late-stop lines";
    EXPECT_TRUE(node_calls().empty()) << "a stop that had no effect leaves no note";

    // Once the job has ended the same holds: nothing changes and the log says why.
    build::build_stop(state, job.id);
    // There is no wait here: for a job that has ended, the line must be in the log by the time
    // build_stop returns.
    EXPECT_EQ(late(), 2);
    EXPECT_EQ(sink->status_trail(job.id).size(), 3U);
}

TEST_F(BuildTest, ACodexSessionIdIsCapturedOnceFromEitherStreamWithoutAnEvent) {
    // The later line comes once the first id is stored, whichever stream is read first.
    auto script = builder(
        "echo 'warming up 11111111-2222-4333-8444-555555555555'\n"
        "echo 'Session: AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE' >&2\n"
        "while ! grep -q aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee '" +
        journal().string() +
        "'; do sleep 0.05; done\n"
        "echo 'session 99999999-2222-4333-8444-555555555555'");
    auto state = make_with_builder(script);
    auto job = *build::start(state, request("p1"), "codex", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    auto trail = sink->statuses();
    std::vector<std::optional<std::string>> sessions;
    for (auto const& record : trail)
        if (record.id == job.id) sessions.push_back(record.session_id);
    // The three records are queued, running and succeeded. A status event for the captured id
    // would make a fourth.
    ASSERT_EQ(sessions.size(), 3U);
    EXPECT_FALSE(sessions[1]) << "running was reported before any output";
    EXPECT_EQ(sessions[2], "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // Two lines come from the runner and three from the script, including those whose ids were not
    // used.
    EXPECT_EQ(texts(sink->lines(job.id)).size(), 5U) << "every line is still forwarded";
}

TEST_F(BuildTest, ALongOutputLineIsCutWithAMarkerAndASessionIdInItsKeptPartIsStillCaptured) {
    std::string const start = "session id: 12345678-AAAA-4bbb-8ccc-1234567890ab ";
    // The first printf and the x's have no newline between them, so together they form one line,
    // ended by the plain echo. The y's on standard error never get a newline and end with the
    // stream.
    auto script = builder("printf '%s' '" + start + "'\nhead -c 300000 /dev/zero | tr '\\0' x\necho\n" +
                          "head -c 100000 /dev/zero | tr '\\0' y >&2\necho 'after the long ones'");
    auto state = make_with_builder(script);
    auto job = *build::start(state, request("p1"), "codex", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    EXPECT_EQ(sink->statuses().back().session_id, "12345678-aaaa-4bbb-8ccc-1234567890ab");

    auto const bound = build::output_line_bound;
    auto const total = start.size() + 300000;
    // The bound counts the whole line, so the id's 49 bytes take up part of the kept text and x's
    // fill the rest. The marker is given the number of bytes dropped, here 300049 less the bound.
    std::string const kept = start + std::string(bound - start.size(), 'x');
    auto lines = texts(sink->lines(job.id));
    auto has = [&](std::string const& line) { return std::ranges::find(lines, line) != lines.end(); };
    EXPECT_TRUE(has("stdout: " + kept + util::line_cut_marker(total - bound)));
    EXPECT_TRUE(has("stderr: " + std::string(bound, 'y') + util::line_cut_marker(100000 - bound)));
    EXPECT_TRUE(has("stdout: after the long ones"));
}

TEST_F(BuildTest, OutputCutOffByTheDrainsLimitIsNamedInTheLog) {
    // A helper of the builder holds both pipes open after the builder exits, with half
    // a line still unsent on standard output.
    auto state = make_with_builder(builder("printf 'half a line'\nsleep 600 &\nexit 0"));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "succeeded"));
    auto cut = [&] {
        std::vector<std::string> found;
        for (auto const& line : texts(sink->lines(job.id)))
            if (line.find("output cut") != std::string::npos) found.push_back(line);
        return found;
    };
    // The job's final status can be seen before this line is in the log, so its arrival is awaited
    // separately.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return !cut().empty(); }));
    // "half a line" is 11 bytes. An unfinished last line is forwarded when its pipe closes, but
    // here the helper keeps the pipe open, so the log gives only the count.
    EXPECT_EQ(cut(), std::vector<std::string>{"stdout: output cut: 11 bytes not shown"})
        << "standard error held nothing back";
}

TEST_F(BuildTest, ANewBuildSupersedesTheProspectsInterruptedJobs) {
    util::Json entries = util::Json::array();
    for (auto seq : {1, 2})
        entries.push_back({{"id", "job-" + std::to_string(seq)},
                           {"seq", seq},
                           {"prospectId", "p1"},
                           {"prospectName", "Shop"},
                           {"status", "running"},
                           {"provider", "claude"},
                           {"reasoning", "high"},
                           {"designTier", "premium"},
                           {"outputRoot", sites().string()}});
    // Two jobs left as running in the journal stand for builds cut short by an earlier end of the
    // program.
    write_text(journal(), entries.dump());
    auto state = make_with_builder(builder("exit 0"));
    // Making the state may already have reported something about the loaded jobs, so the checks
    // below count from here.
    auto before = sink->statuses().size();
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    // Numbering goes on from the highest seq in the journal, which is 2.
    EXPECT_EQ(job.seq, 3U);
    auto reported = sink->statuses();
    // Three reports must already be there when start returns: two old jobs stopped, then the new
    // one. The order matters, as the prospect's old jobs are closed before the new job is
    // announced.
    ASSERT_GE(reported.size(), before + 3);
    for (std::size_t i : {before, before + 1}) {
        EXPECT_EQ(reported[i].status, "stopped");
        EXPECT_EQ(reported[i].error, "Superseded by a new build for this prospect.");
    }
    EXPECT_EQ(reported[before + 2].id, job.id);
}

TEST_F(BuildTest, AnAppOwnedBuilderWithoutAccessFailsBeforeItStarts) {
    // The bare default name means the app-owned builder, whose access is checked first.
    auto state = make();
    ASSERT_TRUE(state.set_output_root(sites().string()));
    auto job = *build::start(state, request("p1"), "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for_status(job.id, "failed"));
    // Asks the same check for its message, so the test does not depend on the wording.
    auto access = setup::require_engine_auth("claude");
    ASSERT_FALSE(access) << "no app-owned claude is signed in here";
    EXPECT_EQ(sink->statuses().back().error, access.error());
    // A builder that starts leaves at least two lines, "starting" and "spawned", so a single line
    // means that the job ended before the spawn.
    EXPECT_EQ(sink->lines(job.id).size(), 1U) << "no builder was started";
}

}  // namespace
}  // namespace build_test
