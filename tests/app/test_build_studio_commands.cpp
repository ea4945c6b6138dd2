// Build Studio through the real dispatcher: the stand-in builder (tests/fakes/fake-agent.mjs)
// in the app-owned builder's place, the real data engine of the source tree on a store
// in a temp HOME, and the journal as the next start finds it.

#include "build_studio/fake_engine.hpp"
#include "build_studio/job_info.hpp"
#include "setup/setup_fixture.hpp"
#include "support/running_app.hpp"
#include "util/fd.hpp"
#include "util/line_reader.hpp"

#include <chrono>
#include <csignal>
#include <regex>

using namespace setup_test;
using testing_support::RunningApp;
using util::Json;

namespace {

using namespace std::chrono_literals;

// Checks that a build job's reply, its events, its journal entry and the prospect's notes tell the
// same story, whether the job ends normally, fails, or is cut off by the app's end. A test usually
// seeds the store, the builder and the journal before it starts the app, because start-up already
// acts on them; afterwards it polls events and files, since a job goes on after build_start has
// replied. One test runs the application as a separate process so that it can be killed, and a
// derived fixture adds a model server for the downloads. This text is the error an interrupted job
// must carry, in seeded entries and in records read back.
std::string const interrupted_error = "Zandrel closed while this build was in progress.";

// Polls generously: the ASan build runs with every core busy.
template <class Condition>
bool within_a_minute(Condition condition) {
    // A steady clock keeps the limit independent of changes to the system time. The condition is
    // tested before the clock, so it gets one more try after the last sleep even when the deadline
    // passed during it.
    auto const give_up = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class BuildStudioCommands : public SetupTest {
protected:
    void SetUp() override {
        // The base fixture goes first: the environment and the data folder used below come from
        // it.
        SetupTest::SetUp();
        build_test::isolate_build_settings(env);
        env.set("ZANDREL_REPO_DIR", ZANDREL_SOURCE_DIR);
        build_test::install_real_node();
        // The daily update checks were made today: a preflight updates nothing.
        auto now = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        for (auto tool : {"node", "claude", "codex"})
            write_text(data() / "updates" / (std::string(tool) + "-last-check.txt"), now);
    }
    void TearDown() override {
        // The app stops while the base fixture's folders and environment are still in place.
        running.reset();
        SetupTest::TearDown();
    }

    [[nodiscard]] fs::path journal() const { return data() / "build-jobs.json"; }
    [[nodiscard]] fs::path websites() const { return root() / "home/Zandrel/Websites"; }
    [[nodiscard]] std::string database() const { return (data() / "zandrel.sqlite").string(); }

    // The app-owned claude, signed in or not, whose build run does `build`.
    void install_claude(Json const& build, bool signed_in = true) {
        install_agent("claude", {{"--version", {{"stdout", "2.1.0 (Claude Code)\n"}}},
                                 {"auth status --json", {{"stdout", Json{{"loggedIn", signed_in}}.dump()}}},
                                 {"build", build}});
    }

    // A run of the real data engine on the test's store; its standard output.
    std::string engine(std::vector<std::string> const& args) const {
        // Runs node in the source tree, because callers pass script paths relative to it. The
        // database path is set only in this child's copy of the environment. A failed start, a
        // timeout or a non-zero exit throws, since the fatal GoogleTest assertions cannot be used
        // in a function that returns a value.
        util::SpawnOptions options;
        options.program = node_program;
        options.args = args;
        options.folder = ZANDREL_SOURCE_DIR;
        options.environment = util::environment_snapshot();
        options.environment["ZANDREL_DB_PATH"] = database();
        auto run = util::run_captured(options, 120s);
        if (!run || !run->status.success())
            throw std::runtime_error("engine run failed: " + (run ? run->standard_error : run.error()));
        return run->standard_output;
    }
    // Writes a small module that imports the engine's own test helper and prints the new
    // prospect's id without a newline, so the output can be used as the id directly. In the module
    // argv[2] is the database path, after node and the script. The data folder is created first
    // because no app may have run yet.
    std::string seed_prospect() const {
        fs::create_directories(data());
        write_text(root() / "seed.mts", "const { seedProspect } = await import('" ZANDREL_SOURCE_DIR
                                        "/scripts/tests/helpers.mts');\n"
                                        "process.stdout.write(seedProspect(process.argv[2]).id);\n");
        return engine({"--experimental-strip-types", (root() / "seed.mts").string(), database()});
    }
    // A complete demo registered for the prospect, built at `built_at`; its id.
    std::string register_demo(std::string const& prospect, std::string const& slug, std::string const& built_at) const {
        // The site's files are written before the registration that names its folder and preview
        // image. The caller chooses the build time, which is how a test makes a demo older or
        // newer than a job.
        auto site = websites() / slug;
        build_test::write_site(site);
        auto demo = util::parse_json(
            engine({"--experimental-strip-types", "scripts/prospects.mts", "register-demo", "--prospect-id", prospect,
                    "--slug", slug, "--static-path=" + site.string(),
                    "--preview-image=" + (site / "images/preview.jpg").string(), "--built-at=" + built_at}));
        if (!demo || !demo->contains("id")) throw std::runtime_error("register-demo gave no demo");
        return (*demo)["id"].get<std::string>();
    }
    std::vector<std::string> notes_of(std::string const& prospect) const {
        auto notes = util::parse_json(
            engine({"--experimental-strip-types", "scripts/prospects.mts", "list-notes", "--id", prospect}));
        std::vector<std::string> bodies;
        // Output that is not a JSON array gives an empty list; an engine run that fails has
        // already thrown.
        if (!notes || !notes->is_array()) return bodies;
        for (auto const& note : *notes) bodies.push_back(note.value("body", ""));
        return bodies;
    }

    // One journal entry as the application writes it.
    static Json entry(std::uint64_t seq, std::string const& prospect, std::string const& status,
                      std::string const& output_root) {
        // Only an interrupted entry gets the error text; in any other status it is null. The
        // session id ends in one digit of seq, which keeps its length fixed: job 4 ends in 4, and
        // job 14 would share that id. previousDemoId starts as null, and a test overwrites it for
        // a job that remembers an earlier demo.
        return Json{{"id", "job-" + std::to_string(seq)},
                    {"seq", seq},
                    {"prospectId", prospect},
                    {"prospectName", "Test Barbers"},
                    {"status", status},
                    {"exitCode", nullptr},
                    {"error", status == "interrupted" ? Json(interrupted_error) : Json(nullptr)},
                    {"provider", "claude"},
                    {"reasoning", "high"},
                    {"designTier", "premium"},
                    {"outputRoot", output_root},
                    {"sessionId", "c0ffee00-0000-4000-8000-00000000000" + std::to_string(seq % 10)},
                    {"previousDemoId", nullptr},
                    {"attempts", 1}};
    }

    // Separate from SetUp so that a test can first write the journal or replace the builder that
    // start-up will find.
    void start_app() { running.emplace(); }

    // Allows two minutes for an answer and throws when none comes. A refusal is returned like any
    // other reply, for the caller to judge.
    shell::headless::ReplyOutcome send(std::string const& command, Json const& payload = Json::object()) {
        auto reply = running->platform().send(command, payload, "main", "main", "zandrel://localhost/index.html",
                                              std::chrono::minutes(2));
        if (!reply) throw std::runtime_error("no reply to " + command);
        return *reply;
    }
    // Returns the first job of the batch as it was when queued; the build itself is still to come.
    // A refusal throws, so tests about refusals call send instead.
    Json start_build(std::string const& prospect) {
        auto reply = send("build_start",
                          {{"requests", Json::array({{{"prospectId", prospect}, {"prospectName", "Test Barbers"}}})},
                           {"provider", "claude"},
                           {"reasoning", "high"},
                           {"designTier", "premium"}});
        if (!reply.ok) throw std::runtime_error("build_start refused: " + reply.value.dump());
        return reply.value.at(0);
    }
    // Asks the app for its current list and answers null when the id is not in it.
    Json job(std::string const& id) {
        for (auto const& listed : send("build_list").value)
            if (listed["id"] == id) return listed;
        return nullptr;
    }
    // What "build:status" and "build:log" said of a job.
    std::vector<std::string> status_trail(std::string const& id) {
        std::vector<std::string> trail;
        for (auto const& event : running->platform().emitted())
            if (event.event == "build:status" && event.payload["id"] == id) trail.push_back(event.payload["status"]);
        return trail;
    }
    std::vector<std::string> log_lines(std::string const& id) {
        std::vector<std::string> lines;
        for (auto const& event : running->platform().emitted())
            if (event.event == "build:log" && event.payload["jobId"] == id) lines.push_back(event.payload["line"]);
        return lines;
    }
    // Looks at the newest status only. A job that ended in another way is not recognised early:
    // the call returns false once the minute is up.
    bool ended_as(std::string const& id, std::string const& status) {
        return within_a_minute([&] {
            auto trail = status_trail(id);
            return !trail.empty() && trail.back() == status;
        });
    }

    std::optional<RunningApp> running;
};

// --- build_start's gates -------------------------------------------------------------------------

TEST_F(BuildStudioCommands, StartRefusesWithoutFullDiskAccessOrBuilderAccessAndMakesNoJob) {
    install_claude({{"exit", 0}}, false);
    // Nothing exists at this path yet, so the probe cannot be read and access counts as not
    // granted.
    env.set("ZANDREL_FDA_PROBE_PATH", (root() / "protected/probe").string());
    start_app();
    auto refused = send("build_start", {{"requests", Json::array({{{"prospectId", "p-1"}, {"prospectName", "One"}}})},
                                        {"provider", "claude"},
                                        {"reasoning", "high"},
                                        {"designTier", "premium"}});
    ASSERT_FALSE(refused.ok);
    // The builder is signed out as well, yet the reply names disk access: that gate is checked
    // first.
    EXPECT_EQ(refused.value,
              "Zandrel needs Full Disk Access before it can build websites, so macOS never interrupts a build with "
              "folder-permission dialogs. Open Settings → Website builders, grant Full Disk Access, then restart the "
              "app.");

    // The probe can be read: access granted; the builder is not signed in.
    write_text(root() / "protected/probe", "");
    // The same app is asked again without a restart, so the probe must be read anew for each
    // build_start.
    auto unsigned_in =
        send("build_start", {{"requests", Json::array({{{"prospectId", "p-1"}, {"prospectName", "One"}}})},
                             {"provider", "claude"},
                             {"reasoning", "high"},
                             {"designTier", "premium"}});
    ASSERT_FALSE(unsigned_in.ok);
    EXPECT_EQ(unsigned_in.value, "Not signed in");
    EXPECT_EQ(send("build_list").value, Json::array());
    // The file may be written after the reply, hence the polling. Refused requests must leave an
    // empty array.
    EXPECT_TRUE(within_a_minute([&] { return read_text(journal()) == "[]\n"; }));
    // The builder may have been called to check its sign-in; a call whose first argument is "-p"
    // would be a build.
    for (auto const& call : agent_calls("claude")) EXPECT_NE(call["args"][0], "-p") << "no build ran";
}

// --- the app-owned builder's result is checked against the engine -------------------------------

TEST_F(BuildStudioCommands, AnAppOwnedBuildThatRegistersAFreshDemoSucceeds) {
    auto prospect = seed_prospect();
    install_claude({{"site", "fresh-barbers"}, {"register", true}, {"transcript", true}, {"stdout", "built\n"}});
    start_app();
    auto started = start_build(prospect);
    auto id = started["id"].get<std::string>();
    ASSERT_TRUE(ended_as(id, "succeeded")) << read_text(journal());
    // The wait above ended on the last status, so the trail is complete and can be compared as a
    // whole.
    EXPECT_EQ(status_trail(id), (std::vector<std::string>{"queued", "running", "succeeded"}));
    auto lines = log_lines(id);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "validated registered demo at " + (websites() / "fresh-barbers").string());
    EXPECT_TRUE(notes_of(prospect).empty()) << "a success leaves no note";
}

TEST_F(BuildStudioCommands, AnAppOwnedBuildThatExitsZeroWithoutAFreshDemoFailsAndLeavesANote) {
    struct Case {
        std::string name;
        bool older_demo;
        std::string error;
    };
    // Each case seeds its own prospect and starts its own app on the same store. The two errors
    // tell a prospect without any demo from one whose demo is older than the job.
    for (auto const& c : std::vector<Case>{
             {"no demo at all", false, "agent exited 0 but no demo_sites row exists for this prospect"},
             {"only the demo from before", true,
              "agent exited 0 but did not register a fresh demo_sites row for this job"},
         }) {
        SCOPED_TRACE(c.name);
        auto prospect = seed_prospect();
        // The prospect's id in the slug keeps the site folders apart, and the build time in early
        // 2025 lies before the job.
        if (c.older_demo) register_demo(prospect, "older-" + prospect, "2025-01-01T00:00:00.000Z");
        install_claude({{"stdout", "done, trust me\n"}});
        start_app();
        auto id = start_build(prospect)["id"].get<std::string>();
        ASSERT_TRUE(ended_as(id, "failed"));
        auto record = job(id);
        // The exit code stays 0 although the job failed: the process's result and the missing demo
        // are recorded separately.
        EXPECT_EQ(record["exitCode"], 0);
        EXPECT_EQ(record["error"], c.error);
        // The note repeats the job's id, its provider, reasoning and design tier, and the same
        // error as the record.
        EXPECT_EQ(notes_of(prospect),
                  (std::vector<std::string>{"Build Studio job " + id + " failed (claude/high/premium): " + c.error}));
        running.reset();
    }
}

// --- a builder that prints a lot -------------------------------------------------------------

TEST_F(BuildStudioCommands, AFloodOfOutputReachesThePageInBoundedBatchesThatCountWhatTheySkipped) {
    install_claude({{"exit", 0}});
    auto flood = root() / "flood.sh";
    write_executable(flood, "#!/bin/sh\nseq 1 60000\necho 'the last line'\n");
    env.set("ZANDREL_CLAUDE_BIN", flood.string());
    start_app();
    // Registers the page as a listener; the deliveries counted at the end depend on it.
    auto listened = send("plugin:event|listen", {{"event", "build:log"}, {"handler", 1}});
    ASSERT_TRUE(listened.ok);
    auto id = start_build("p-1")["id"].get<std::string>();
    ASSERT_TRUE(ended_as(id, "succeeded"));

    // Every line is shown or counted: the builder's 60,001 and the runner's two.
    auto lines = log_lines(id);
    std::size_t shown = 0, skipped = 0;
    std::regex const counted("output cut: ([0-9]+) lines not shown");
    // A marker such as "output cut: 250 lines not shown" adds 250 to the skipped lines and is not
    // itself counted as shown. With 103 ordinary lines and markers that add up to 59,900 the sum
    // is 60,003. The whole line has to match, so plain numbers from the builder are never taken
    // for a marker.
    for (auto const& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, counted))
            skipped += std::stoul(match[1]);
        else
            ++shown;
    }
    EXPECT_EQ(shown + skipped, 60003U) << shown << " shown, " << skipped << " skipped";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "the last line") << "the newest line always goes";

    // The lines came before the job's end, and the page got each one that was emitted.
    auto emitted = running->platform().emitted();
    // Positions in the one list of emitted events give the order between the two kinds: the index
    // of the last log line must be below that of the success.
    std::optional<std::size_t> last_line, end;
    for (std::size_t at = 0; at < emitted.size(); ++at) {
        auto const& event = emitted[at];
        if (event.event == "build:log" && event.payload["jobId"] == id) last_line = at;
        if (event.event == "build:status" && event.payload["id"] == id && event.payload["status"] == "succeeded")
            end = at;
    }
    ASSERT_TRUE(last_line && end);
    EXPECT_LT(*last_line, *end);
    // Delivery to the page can lag behind emission, so the count is polled. It must equal the
    // number of lines exactly; a line delivered twice would take it past the target.
    EXPECT_TRUE(within_a_minute([&] {
        std::size_t delivered = 0;
        for (auto const& delivery : running->platform().deliveries())
            if (delivery.message["payload"]["jobId"] == id) ++delivered;
        return delivered == lines.size();
    }));
}

// --- the journal at the next start ---------------------------------------------------------------

TEST_F(BuildStudioCommands, StartUpMarksAnInterruptedJobDoneOnlyWhenItsOwnDemoRegistered) {
    auto sites = websites().string();
    fs::create_directories(websites());
    // job-1 ran (its previous demo is remembered) and registered a newer one before the app closed.
    auto finished = seed_prospect();
    auto before = register_demo(finished, "before-" + finished, "2025-01-01T00:00:00.000Z");
    register_demo(finished, "after-" + finished, "2025-06-01T00:00:00.000Z");
    // job-2 ran and registered nothing new.
    auto unfinished = seed_prospect();
    auto remembered = register_demo(unfinished, "only-" + unfinished, "2025-01-01T00:00:00.000Z");
    // job-3 was still queued: it never ran, so the prospect's older demo is not its work.
    auto never_ran = seed_prospect();
    register_demo(never_ran, "old-" + never_ran, "2025-01-01T00:00:00.000Z");
    // job-4 ran where the prospect had no demo yet (its builder's transcript is there) and registered one.
    auto first_demo = seed_prospect();
    register_demo(first_demo, "first-" + first_demo, "2025-06-01T00:00:00.000Z");
    auto job4 = entry(4, first_demo, "interrupted", sites);
    write_text(data() / "engines/claude/projects/zandrel" / (job4["sessionId"].get<std::string>() + ".jsonl"), "{}\n");

    // "running" is the status of an entry whose app ended without updating it; the other three
    // were already marked interrupted. Start-up has to treat both alike.
    auto job1 = entry(1, finished, "running", sites);
    job1["previousDemoId"] = before;
    auto job2 = entry(2, unfinished, "interrupted", sites);
    job2["previousDemoId"] = remembered;
    // The position in the array matters below, where index 0 is job-1 and index 3 is job-4. Jobs 3
    // and 4 both have a null previous demo, so the transcript alone tells the one that never ran
    // from the one that did.
    write_text(journal(), Json::array({job1, job2, entry(3, never_ran, "interrupted", sites), job4}).dump());

    start_app();
    for (auto id : {"job-1", "job-4"}) {
        ASSERT_TRUE(ended_as(id, "succeeded")) << id;
        auto record = job(id);
        // The promotion must also clear the error; otherwise job-4 would be done and still carry
        // the text about the closed app.
        EXPECT_EQ(record["error"], nullptr);
        auto lines = log_lines(id);
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "this build finished and registered its demo before the app closed — marked as done"}));
    }
    // The journal is a second place to check, and it may be written a little after the status
    // event, so it is polled separately.
    EXPECT_TRUE(within_a_minute([&] {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->at(0).status == "succeeded" && stored->at(3).status == "succeeded";
    })) << read_text(journal());
    // The start-up task has looked at every job by now; the other two stay as they were.
    for (auto id : {"job-2", "job-3"}) {
        auto record = job(id);
        EXPECT_EQ(record["status"], "interrupted") << id;
        EXPECT_EQ(record["error"], interrupted_error) << id;
        // A single event means that start-up reported the job once and did not change its status
        // afterwards.
        EXPECT_EQ(status_trail(id), (std::vector<std::string>{"interrupted"})) << id;
    }
}

TEST_F(BuildStudioCommands, AJournalWithOneBadEntryKeepsTheOthersAndSetsTheFileAside) {
    auto sites = websites().string();
    // Given the highest seq on purpose, so that dropping this entry would show in the number of
    // the next job.
    auto bad = entry(5, "p-5", "succeeded", sites);
    bad.erase("outputRoot");
    // Indented output, and an entry still marked running, make this text differ from a journal the
    // app would write, so the comparison with the set-aside copy shows that it was kept unaltered.
    auto text = Json::array({entry(1, "p-1", "failed", sites), bad, entry(3, "p-3", "running", sites)}).dump(2);
    write_text(journal(), text);

    start_app();
    auto listed = send("build_list").value;
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    EXPECT_EQ(listed[0]["id"], "job-1");
    EXPECT_EQ(listed[0]["status"], "failed");
    EXPECT_EQ(listed[1]["id"], "job-3");
    // A kept entry still goes through the usual start-up step: running becomes interrupted.
    EXPECT_EQ(listed[1]["status"], "interrupted");

    std::vector<fs::path> aside;
    // The end of the name varies, so the copy is found by its prefix. Exactly one is expected.
    for (auto const& item : fs::directory_iterator(data()))
        if (item.path().filename().string().starts_with("build-jobs.json.unreadable-")) aside.push_back(item.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), text) << "the set-aside copy is the file as it was";
    // The journal has been replaced by one that parses and holds just the two good entries.
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored) << read_text(journal());
    ASSERT_EQ(stored->size(), 2u);

    // A new job does not take the seq of the entry that was set aside.
    install_claude({{"exit", 0}});
    auto started = start_build("p-6");
    // Counting on from the kept entries would give 4; the expected 6 follows the 5 of the entry
    // that was set aside.
    EXPECT_EQ(started["seq"], 6);
    // The build ends (no demo was registered) before the application goes with the test.
    EXPECT_TRUE(ended_as(started["id"], "failed")) << Json(status_trail(started["id"])).dump();
}

// The application process killed in the middle of a run: the next start finds the
// job in the journal and reports it interrupted.
TEST_F(BuildStudioCommands, AJobRunningWhenTheApplicationIsKilledComesBackInterrupted) {
    auto pid_file = root() / "builder.pid";
    auto builder = root() / "builder.sh";
    // The shell writes its own process id and then replaces itself with sleep, so the number in
    // the file stays that of the running builder.
    write_executable(builder, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 600\n");

    util::SpawnOptions options;
    // A separate process is needed because SIGKILL on an app inside the test would end the test as
    // well. It inherits the environment and so works on the same data folder as the app started
    // later.
    options.program = ZANDREL_BINARY_DIR "/zandrel-headless";
    options.folder = root();
    options.environment = util::environment_snapshot();
    // In this mode the child takes requests and gives its messages as lines of JSON on standard
    // input and output.
    options.environment["ZANDREL_HEADLESS_PAGE"] = "stdio";
    options.environment["ZANDREL_CLAUDE_BIN"] = builder.string();
    options.standard_input = util::Stdio::pipe;
    options.standard_output = util::Stdio::pipe;
    options.session = util::Session::new_session;
    auto child = util::spawn(options);
    ASSERT_TRUE(child) << child.error();
    auto input = child->take_stdin();
    util::LineReader output(child->take_stdout());
    // Returns the next message that is a JSON object and not a delivery; other lines are passed
    // over. A read error and the end of the output both throw, so the loops below cannot spin on a
    // child that has gone.
    auto next = [&]() -> Json {
        for (;;) {
            auto line = output.next();
            if (!line || !*line) throw std::runtime_error("the application ended its output");
            auto message = util::parse_json(**line);
            if (message && message->is_object() && !message->contains("delivery")) return *message;
        }
    };
    // No request is sent before the application has said that it is ready.
    while (!next().contains("ready")) {
    }
    Json request{{"id", 1},
                 {"command", "build_start"},
                 {"payload",
                  {{"requests", Json::array({{{"prospectId", "p-1"}, {"prospectName", "One"}}})},
                   {"provider", "claude"},
                   {"reasoning", "high"},
                   {"designTier", "premium"}}}};
    ASSERT_TRUE(util::write_all(input.get(), util::dump_compact(request) + "\n"));
    // Messages without an id count as 0 and are skipped, so only the answer to the request above
    // ends the loop.
    Json reply;
    do reply = next();
    while (reply.value("id", 0) != 1);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    auto id = reply["value"][0]["id"].get<std::string>();

    // Both signs are needed before the kill: the journal must already say running, and the builder
    // must have written its process id for the clean-up.
    ASSERT_TRUE(within_a_minute([&] {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->size() == 1 && stored->at(0).status == "running" && fs::exists(pid_file);
    })) << read_text(journal());
    // SIGKILL cannot be handled, so the application has no chance to mark the job; the journal
    // keeps saying running. The wait that follows makes sure it is gone before another app opens
    // the same folder.
    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    (void)child->wait();
    // Its builder may have outlived it; this test ends it.
    auto builder_pid = std::stoi(read_text(pid_file));
    ::kill(-builder_pid, SIGKILL);

    start_app();
    auto record = job(id);
    // A job missing from the list comes back as null, which would otherwise surface only as two
    // odd field mismatches.
    ASSERT_FALSE(record.is_null());
    EXPECT_EQ(record["status"], "interrupted");
    EXPECT_EQ(record["error"], interrupted_error);
    // The corrected status has to reach the file too, not just the list in memory.
    EXPECT_TRUE(within_a_minute([&] {
        auto stored = build::parse_journal(read_text(journal()));
        return stored && stored->size() == 1 && stored->at(0).status == "interrupted";
    }));
}

}  // namespace

// --- the website AI against the stand-in model server ----------------------------------------------

namespace {

class WebsiteAiCommands : public BuildStudioCommands {
protected:
    void SetUp() override {
        BuildStudioCommands::SetUp();
        // Settings from the developer's own machine would otherwise lead the app to another server
        // or model folder.
        for (auto name : {"ZANDREL_OLLAMA_HOST", "OLLAMA_HOST", "OLLAMA_BIN", "OLLAMA_MODELS"}) env.unset(name);
        // No Ollama command line is found: only the server answers.
        env.set("PATH", "/usr/bin:/bin");
        script = root() / "model-script.json";
        // The empty model list makes the server start with nothing installed. The script file does
        // not exist yet; a test that wants a special download writes it later, while the server is
        // already running.
        auto fake = start_fake("fake-model-server.mjs", {"--models", "", "--script", script.string()}, root());
        server.emplace(std::move(fake.child));
        env.set("ZANDREL_OLLAMA_HOST", fake.url);
    }
    void TearDown() override {
        // The app stops before the server it may still be talking to. The check covers a SetUp
        // that ended before the server was started.
        BuildStudioCommands::TearDown();
        if (server) (void)server->terminate(util::Termination::kill_group);
    }

    // Answers all progress events since the app started, so a test with several downloads has to
    // remember how many it had already seen.
    std::vector<Json> progress_events() {
        std::vector<Json> events;
        for (auto const& event : running->platform().emitted())
            if (event.event == "website-ai:pull-progress") events.push_back(event.payload);
        return events;
    }

    fs::path script;
    std::optional<util::Child> server;
};

std::vector<std::string> statuses_of(std::vector<Json> const& events) {
    std::vector<std::string> statuses;
    for (auto const& event : events) statuses.push_back(event["status"]);
    return statuses;
}

TEST_F(WebsiteAiCommands, StatusThenADownloadWithProgressThenAnInstalledModel) {
    start_app();
    auto status = send("website_ai_status");
    ASSERT_TRUE(status.ok) << status.value.dump();
    EXPECT_EQ(status.value["running"], true);
    // The server runs but has no model, which is a different state from a server that cannot be
    // reached.
    EXPECT_EQ(status.value["models"][0]["installed"], false);
    EXPECT_EQ(status.value["message"],
              "Download local website AI to enable full Website Check with screenshots and page reasoning.");

    auto pulled = send("website_ai_pull_model", {{"model", "gemma4"}});
    ASSERT_TRUE(pulled.ok) << pulled.value.dump();
    // The short name in the request is resolved to the full model, whose display name appears in
    // the message.
    EXPECT_EQ(pulled.value["message"], "Gemma 4 12B is ready and selected.");
    EXPECT_EQ(pulled.value["status"]["models"][0]["installed"], true);
    auto events = progress_events();
    EXPECT_EQ(statuses_of(events), (std::vector<std::string>{"starting", "downloading", "downloading", "downloading",
                                                             "downloading", "downloading", "downloading", "complete"}));
    std::vector<Json> percents;
    for (auto const& event : events) percents.push_back(event["percent"]);
    // Percentages are null wherever no share is known: at the start, on the first two downloading
    // events and on the one after 100. So 100 during the download does not mean finished; only the
    // last event, "complete", does.
    EXPECT_EQ(percents, (std::vector<Json>{nullptr, nullptr, nullptr, 0.0, 50.0, 100.0, nullptr, 100.0}));
    EXPECT_EQ(send("website_ai_status").value["message"],
              "Local website AI is downloaded and ready for full Website Check.");

    // Installed now: the second download asks the server for nothing more.
    auto again = send("website_ai_pull_model", {{"model", "gemma4"}});
    ASSERT_TRUE(again.ok) << again.value.dump();
    auto later = progress_events();
    // Skips the eight events of the first download and compares only what the second one added. No
    // "downloading" among them shows that nothing was fetched again.
    EXPECT_EQ(statuses_of({later.begin() + static_cast<std::ptrdiff_t>(events.size()), later.end()}),
              (std::vector<std::string>{"starting", "complete"}));
}

TEST_F(WebsiteAiCommands, ADownloadWhoseStreamIsCutIsReportedFailed) {
    start_app();
    struct Case {
        std::string name;
        Json pull;
    };
    // Both streams stop without a success message, one by a dropped connection and one by a body
    // that ends normally at 10 of 40. The second shows that a clean end of the response is not
    // taken for a finished download.
    for (auto const& c : std::vector<Case>{
             {"the connection dropped", {{"lines", {R"({"status":"pulling manifest"})"}}, {"cut", true}}},
             {"the body ended before success", {{"lines", {R"({"status":"downloading","completed":10,"total":40})"}}}},
         }) {
        SCOPED_TRACE(c.name);
        // Written while the server is running, so each case's script has to be picked up at the
        // time of its download.
        write_text(script, Json{{"pull", c.pull}}.dump());
        // Both cases use the same app. Without this count, the "failed" event of the first case
        // could satisfy the checks of the second.
        auto before = progress_events().size();
        auto reply = send("website_ai_pull_model", {{"model", "gemma4"}});
        ASSERT_FALSE(reply.ok) << reply.value.dump();
        auto message = reply.value.get<std::string>();
        EXPECT_TRUE(message.starts_with("Ollama download stream ended unexpectedly: ")) << message;
        EXPECT_NE(message.find("Could not prepare local website AI model gemma4:12b-it-q4_K_M. "), std::string::npos);
        auto events = progress_events();
        ASSERT_GT(events.size(), before);
        EXPECT_EQ(events.back()["status"], "failed");
        // The page's last event and the command's reply must carry the same text, so the user
        // reads one explanation in both places.
        EXPECT_EQ(events.back()["message"], message);
        EXPECT_NE(send("website_ai_status").value["models"][0]["installed"], true);
    }
    // The settings file may be absent altogether, and the test for existence comes first so that a
    // missing file is not read. If it exists, it must not name a chosen model.
    EXPECT_FALSE(fs::exists(data() / "build-studio-settings.json") &&
                 read_text(data() / "build-studio-settings.json").find("websiteAiModel") != std::string::npos)
        << "a failed download selected nothing";
}

}  // namespace
