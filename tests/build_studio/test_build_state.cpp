/*
 * Starts build states over prepared journals, settings and folders, and checks what is loaded,
 * saved and reported, and what a quit leaves behind. Journals are written before the state is
 * made, because loading, repair and the first reports happen at creation. Shell scripts play the
 * builders, the engine and the sign-in check, and note their pids in files so that tests can
 * follow the processes from outside. Jobs run on other threads, so tests wait for a condition
 * before they look at files, processes or event counts. The last tests link builder skills and
 * need no state.
 */
#include "build_state_fixture.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/builder_groups.hpp"
#include "build_studio/builder_skills.hpp"
#include "build_studio/job_info.hpp"
#include "build_studio/job_runner.hpp"
#include "util/process_table.hpp"

#include <future>
#include <set>
#include <sstream>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace build_test {
namespace {

using util::Json;

// Has 13 keys and leaves out "attempts", which may be missing and then loads as 1. The exit code 7
// is a marker that shows whether loading keeps the old value. The prospect is derived from the id,
// so entries with different ids do not compete for one prospect.
Json journal_entry(std::string const& id, std::uint64_t seq, std::string const& status) {
    return Json{{"id", id},
                {"seq", seq},
                {"prospectId", "p-" + id},
                {"prospectName", "Shop"},
                {"status", status},
                {"exitCode", 7},
                {"error", nullptr},
                {"provider", "claude"},
                {"reasoning", "high"},
                {"designTier", "premium"},
                {"outputRoot", "/sites"},
                {"sessionId", nullptr},
                {"previousDemoId", nullptr}};
}

TEST_F(BuildTest, AFirstStartWritesAnEmptyJournal) {
    auto state = make();
    EXPECT_EQ(read_text(journal()), "[]\n");
    EXPECT_TRUE(sink->statuses().empty());
    // Compares the compact text, so the names and order of the keys count as well as the defaults.
    // An output folder that is not set appears as null instead of being left out.
    EXPECT_EQ(util::dump_compact(build::to_json(state.config())),
              R"({"concurrency":3,"maxConcurrency":100,"claudeBin":"claude","claudeModel":"opus","codexBin":"codex",)"
              R"("outputRoot":null,"websiteAiModel":"gemma4"})");
}

TEST_F(BuildTest, OpenJobsOfTheJournalComeBackInterruptedAndAreReportedInSeqOrder) {
    // The file order is 4, 2, 3, so the reports can only come out as 2, 3, 4 if the jobs are
    // sorted by seq and not taken as they stand.
    auto entries = Json::array({journal_entry("job-4", 4, "running"), journal_entry("job-2", 2, "succeeded"),
                                journal_entry("job-3", 3, "queued")});
    entries[1].erase("attempts");
    write_text(journal(), entries.dump());
    auto state = make();

    auto reported = sink->statuses();
    ASSERT_EQ(reported.size(), 3U);
    EXPECT_EQ(reported[0].id, "job-2");
    EXPECT_EQ(reported[1].id, "job-3");
    EXPECT_EQ(reported[2].id, "job-4");
    EXPECT_EQ(reported[0].status, "succeeded");
    EXPECT_EQ(reported[0].attempts, 1U);
    // "running" and "queued" are treated alike: neither survives a restart, so both become
    // interrupted. The error, null in the file, is filled in, while the exit code 7 is left alone.
    for (auto const& job : {reported[1], reported[2]}) {
        EXPECT_EQ(job.status, "interrupted");
        EXPECT_EQ(job.error, "Zandrel closed while this build was in progress.");
        EXPECT_EQ(job.exit_code, 7);
    }
    auto rewritten = util::parse_json(read_text(journal()));
    ASSERT_TRUE(rewritten);
    // The rewritten file is in seq order too, so index 2 is job-4, which was the first entry
    // before.
    EXPECT_EQ((*rewritten)[2]["status"], "interrupted");
    // The entry went in with 13 keys and comes back with 14, because "attempts" is now written
    // out.
    EXPECT_EQ((*rewritten)[0].size(), 14U) << "every key is written";
    EXPECT_TRUE(read_text(journal()).starts_with("[\n  {\n    \"id\": \"job-2\",\n    \"seq\": 2,"));
}

// The files beside the journal that hold a journal set aside at start-up.
std::vector<fs::path> set_aside_journals(fs::path const& folder) {
    std::vector<fs::path> found;
    // The part of the name after the prefix varies, so files are found by prefix. Directory order
    // is not defined, so callers first check that there is exactly one.
    for (auto const& item : fs::directory_iterator(folder))
        if (item.path().filename().string().starts_with("build-jobs.json.unreadable-")) found.push_back(item.path());
    return found;
}

TEST_F(BuildTest, OneBadJournalEntryIsSetAsideWithTheFileAndTheOthersAreKept) {
    fs::create_directories(data());
    // Four ways to spoil an entry: a required key is missing, seq is negative, "attempts" is null,
    // or a key appears twice. A missing "attempts" is accepted, but a null one is not.
    for (auto const& broken : {
             [] {
                 auto entry = journal_entry("job-1", 1, "failed");
                 entry.erase("outputRoot");
                 return entry.dump();
             }(),
             [] {
                 auto entry = journal_entry("job-1", 1, "failed");
                 entry["seq"] = -1;
                 return entry.dump();
             }(),
             [] {
                 auto entry = journal_entry("job-1", 1, "failed");
                 entry["attempts"] = nullptr;
                 return entry.dump();
             }(),
             std::string(R"({"id":"job-1","id":"job-2"})"),
         }) {
        SCOPED_TRACE(broken);
        // Files set aside by the previous case would break the count of one below.
        for (auto const& old : set_aside_journals(data())) fs::remove(old);
        auto text = "[" + journal_entry("job-9", 9, "failed").dump() + "," + broken + "]";
        write_text(journal(), text);
        auto state = make();
        auto jobs = build::build_list(state);
        ASSERT_EQ(jobs.size(), 1U);
        EXPECT_EQ(jobs[0].id, "job-9");
        // The journal in place must parse as a whole again, holding job-9 alone, while the copy
        // set aside keeps the original bytes, the bad entry included.
        auto stored = build::parse_journal(read_text(journal()));
        ASSERT_TRUE(stored) << read_text(journal());
        EXPECT_EQ(stored->size(), 1U);
        auto aside = set_aside_journals(data());
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(read_text(aside[0]), text);
    }
}

TEST_F(BuildTest, OfTwoEntriesWithTheSameIdTheLaterIsKeptTheFileSetAsideAndSeqCountsBoth) {
    // The entry that loses has the higher seq, 8 against 2, so the test separates which entry is
    // kept from how far the counter goes.
    auto first = journal_entry("job-1", 8, "failed");
    auto later = journal_entry("job-1", 2, "stopped");
    auto text = Json::array({first, later}).dump();
    write_text(journal(), text);
    auto state = make();
    auto jobs = build::build_list(state);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(jobs[0].status, "stopped");
    EXPECT_EQ(jobs[0].seq, 2U);
    // The counter holds 8, the highest seq in the file, although the entry that had it was
    // dropped. Counting on from the kept seq 2 could give out an id that the first entry's run had
    // already used.
    EXPECT_EQ(state.inner().next_seq.load(), 8U);
    auto aside = set_aside_journals(data());
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(read_text(aside[0]), text) << "the entry left out is still on disk";
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, jobs);
}

TEST_F(BuildTest, TheNextJobDoesNotTakeTheIdOfATornLastEntry) {
    std::string text = "[";
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        text +=
            (seq > 1 ? ",\n" : "\n") + util::dump_pretty(journal_entry("job-" + std::to_string(seq), seq, "failed"));
    // Nothing after the last brace is left either, so the array is unclosed and the text as a
    // whole is not valid JSON.
    text.resize(text.rfind('}'));  // the last entry is cut off before its closing brace
    write_text(journal(), text);

    auto state = make_with_builder(builder("exit 0"));
    std::vector<std::string> ids;
    for (auto const& job : build::build_list(state)) ids.push_back(job.id);
    // The torn job-3 is not listed, but its number counts as taken: the start below gets job-4.
    // Handing out job-3 again would give two different builds the same id.
    EXPECT_EQ(ids, (std::vector<std::string>{"job-1", "job-2"}));
    auto started = build::start(state, {"p4", "Four"}, "claude", "high", "premium");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->id, "job-4");
    EXPECT_TRUE(sink->wait_for_status("job-4", "succeeded"));
    auto aside = set_aside_journals(data());
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(read_text(aside[0]), text);
}

TEST_F(BuildTest, TheNextJobDoesNotTakeTheIdOfAnEntryCutOffInsideItsIdOrItsSeq) {
    std::vector<build::JobInfo> jobs;
    // Twelve entries, because a cut through a two-digit number leaves a shorter one that still
    // looks valid: 12 becomes 1.
    for (std::uint64_t seq = 1; seq <= 12; ++seq) {
        auto entry = journal_entry("job-" + std::to_string(seq), seq, "failed");
        jobs.push_back(*build::job_from_json(entry));
    }
    auto script = builder("exit 0");
    build::Settings settings;
    settings.claude_bin = script.string();
    int case_number = 0;
    // The cuts leave "seq": 1 of 12, half of the key "seq", and the id job-1 of job-12. In the
    // first and last case the number that can still be read is too low, and in the second there is
    // no seq at all.
    for (auto const& end : {std::string("\"seq\": 1"), std::string("\"se"), std::string("\"id\": \"job-1")}) {
        SCOPED_TRACE("cut after " + end);
        // A folder for each case keeps journals, settings and files set aside from mixing.
        auto folder = root() / ("cut-" + std::to_string(++case_number));
        ASSERT_TRUE(build::save_journal(folder / "build-jobs.json", jobs));
        auto text = read_text(folder / "build-jobs.json");
        // Looks for the cut from the start of the id line of job-12, 4 spaces before the key,
        // because entries such as job-1 and job-10 contain the same text earlier. Adding the
        // length of the searched text keeps it and drops what follows.
        text.resize(text.find(end, text.find("\"id\": \"job-12\"") - 4) + end.size());
        write_text(folder / "build-jobs.json", text);

        auto state = make_over(folder, settings);
        ASSERT_TRUE(state.set_output_root(sites().string()));
        EXPECT_EQ(build::build_list(state).size(), 11U);
        auto started =
            build::start(state, {"p-new-" + std::to_string(case_number), "New"}, "claude", "high", "premium");
        ASSERT_TRUE(started) << started.error();
        // Eleven entries are whole and the cut one was the twelfth, so the next free number is 13.
        // Trusting the readable rest of the number, 1, would lead to job-12 and repeat the id of
        // the lost entry.
        EXPECT_EQ(started->id, "job-13");
        state.shutdown();
    }
}

// About 380 KB of nesting ahead of two sound entries, in the ways it can be broken.
TEST_F(BuildTest, DeepNestingAheadOfTwoEntriesStartsWithBothEntries) {
    fs::create_directories(data());
    // Repeats until the text has at least the given size, so the last pattern may run past it:
    // 190,000 bytes of a 5-byte pattern are exactly 38,000 levels, while a 6-byte one gives 31,667
    // and ends 2 bytes over.
    auto repeated = [](std::string const& pattern, std::size_t size = 190'000) {
        std::string text;
        while (text.size() < size) text += pattern;
        return text;
    };
    auto entries =
        journal_entry("job-1", 1, "failed").dump(2) + ",\n" + journal_entry("job-2", 2, "running").dump(2) + "\n]\n";
    // The first case opens 38,000 objects but has 190,000 closing braces, so most of them close
    // nothing. The second also has a bare x as its innermost value. The third and fifth are never
    // closed, and the fourth mixes objects and arrays with surplus closers. A reader that recursed
    // once per level would risk its stack here, with up to 380,000 levels.
    for (auto const& nesting : {
             repeated(R"({"a":)") + "{}" + repeated("}"),
             repeated(R"({"a":)") + "x" + repeated("}"),
             repeated(R"({"a":)", 380'000),
             repeated(R"({"a":[)") + repeated("]}"),
             repeated("[", 380'000),
         }) {
        // Shows only the beginning, as the whole text would flood a failure message.
        SCOPED_TRACE(nesting.substr(0, 12));
        // Clears the journal and whatever the previous case set aside, so each case starts from
        // its own text alone.
        for (auto const& item : fs::directory_iterator(data())) fs::remove_all(item.path());
        auto text = "[\n" + nesting + ",\n" + entries;
        write_text(journal(), text);
        auto state = make();
        auto jobs = build::build_list(state);
        std::vector<std::string> ids;
        for (auto const& job : jobs) ids.push_back(job.id);
        // An ASSERT, because the next line reads the second job and must not run on a shorter
        // list.
        ASSERT_EQ(ids, (std::vector<std::string>{"job-1", "job-2"}));
        EXPECT_EQ(jobs[1].status, "interrupted");
        auto aside = set_aside_journals(data());
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(read_text(aside[0]), text);
        state.shutdown();
    }
}

TEST_F(BuildTest, EntriesAfterADamagedOneComeBackAndTheOpenOnesAreInterrupted) {
    std::string text = "[";
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
        auto entry = journal_entry("job-" + std::to_string(seq), seq, seq == 4 ? "running" : "succeeded");
        // A name of its own for each entry lets the search below hit entry 2 and nothing else.
        entry["prospectName"] = "Shop " + std::to_string(seq);
        text += (seq > 1 ? ",\n" : "\n") + util::dump_pretty(entry);
    }
    text += "]\n";
    auto name = text.find("\"Shop 2\"");
    // The searched text is 8 characters long with both quotes, so offset 7 is the closing one.
    // Without it the string runs on to the opening quote of the next key, and from there a plain
    // reader takes text for structure and structure for text. Reading has to find its footing
    // again at entry 3.
    text.erase(name + 7, 1);  // entry 2's name loses its closing quote
    write_text(journal(), text);

    auto state = make();
    auto jobs = build::build_list(state);
    std::vector<std::string> ids;
    for (auto const& job : jobs) ids.push_back(job.id);
    // Only the damaged job-2 is lost. Job-4 stands behind the damage and was running, so it also
    // shows that recovered entries get the same treatment as those of a sound file.
    ASSERT_EQ(ids, (std::vector<std::string>{"job-1", "job-3", "job-4", "job-5"}));
    EXPECT_EQ(jobs[2].status, "interrupted");
    EXPECT_EQ(jobs[2].error, "Zandrel closed while this build was in progress.");
    EXPECT_EQ(jobs[2].exit_code, 7);
    EXPECT_EQ(jobs[1].status, "succeeded");
    // One report for each job that was kept, and none for the lost one.
    EXPECT_EQ(sink->statuses().size(), 4U);
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, jobs);
    auto aside = set_aside_journals(data());
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(read_text(aside[0]), text);
}

TEST_F(BuildTest, TheConcurrencyComesFromTheEnvironmentThenTheSettingsFile) {
    struct Case {
        std::optional<std::string> zandrel, orv, file;
        std::uint64_t expected;
    };
    // Each row gives the two variables, the file and the result. An empty first variable counts as
    // unset and lets the second one speak, giving 9. One that is set but unreadable does not: "7 "
    // ignores the 9 beside it and falls to the file, or to 3 without one. A leading plus is
    // accepted, and 2 to the power of 64 is one too many for 64 bits, so it counts as unreadable.
    // Values from the file are clamped to 1 and 100 here, those from the environment are not.
    for (auto const& c : std::vector<Case>{
             {"0", {}, {}, 0},  // clamped by the state to 1
             {"250", {}, {}, 250},
             {"+7", {}, {}, 7},
             {"7 ", "9", {}, 3},
             {"x7", "9", R"({"concurrency": 5})", 5},
             {"", "9", {}, 9},
             {{}, {}, R"({"concurrency": 0})", 1},
             {{}, {}, R"({"concurrency": 400})", 100},
             {{}, {}, R"({"concurrency": "4"})", 3},
             {"18446744073709551616", {}, {}, 3},
         }) {
        SCOPED_TRACE(c.zandrel.value_or("(unset)") + " / " + c.orv.value_or("(unset)"));
        env.set_or_unset("ZANDREL_BUILD_CONCURRENCY", c.zandrel);
        env.set_or_unset("ORV_BUILD_CONCURRENCY", c.orv);
        // The file of an earlier row must not answer for a row that has none.
        fs::remove(settings_file());
        if (c.file) write_text(settings_file(), *c.file);
        EXPECT_EQ(build::startup_concurrency(settings_file()), c.expected);
    }
    // The limits that the environment value escaped are applied when the state is made: 0 becomes
    // 1 and 250 becomes 100.
    EXPECT_EQ(make({}, 0).config().concurrency, 1U);
    EXPECT_EQ(make({}, 250).config().concurrency, 100U);
}

TEST_F(BuildTest, BuilderSettingsComeFromTheEnvironmentAsTheyAre) {
    // Spaces around a path are kept, so nothing is trimmed. The empty codex model falls through to
    // the second prefix. The byte 0xFF cannot occur in UTF-8, so that setting is dropped and the
    // default "codex" is used. The permission mode is not set here and shows its default.
    env.set("ZANDREL_CLAUDE_BIN", " /opt/claude ");
    env.set("ORV_CLAUDE_MODEL", "sonnet");
    env.set("ZANDREL_CODEX_MODEL", "");
    env.set("ORV_CODEX_MODEL", "gpt-x");
    env.set("ZANDREL_CODEX_BIN", "bad\xff");
    auto settings = build::settings_from_environment();
    EXPECT_EQ(settings.claude_bin, " /opt/claude ");
    EXPECT_EQ(settings.claude_model, "sonnet");
    EXPECT_EQ(settings.permission_mode, "bypassPermissions");
    EXPECT_EQ(settings.codex_bin, "codex");
    EXPECT_EQ(settings.codex_model, "gpt-x");
}

TEST_F(BuildTest, SettingTheConcurrencyClampsAndKeepsTheOtherKeys) {
    // "websiteAiModel" is a known key and must survive each save; "extra" is not known, and the
    // expected text below no longer has it.
    write_text(settings_file(), R"({"websiteAiModel": "gemma4", "extra": true})");
    auto state = make();
    // Given and stored: 0 is raised to 1, 1000 is cut to 100, and 5 stays. The file gets the
    // clamped value, so a later start reads back what the state really used.
    for (auto [given, stored] : {std::pair<std::uint64_t, std::uint32_t>{0, 1}, {1000, 100}, {5, 5}}) {
        auto config = state.set_concurrency(given);
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->concurrency, stored);
        EXPECT_EQ(read_text(settings_file()),
                  "{\n  \"concurrency\": " + std::to_string(stored) + ",\n  \"websiteAiModel\": \"gemma4\"\n}\n");
    }
}

TEST_F(BuildTest, TheOutputFolderIsCheckedCreatedAndSavedCanonically) {
    auto state = make();
    // The link's own path lies outside the repository and its target inside, so a comparison of
    // the path as typed would let it pass.
    fs::create_directories(repo() / "inside");
    fs::create_symlink(repo() / "inside", root() / "link-into-repo");
    struct Case {
        std::string given;
        std::string error;
    };
    // A value of blanks alone counts as no choice. The folder "inside/deeper" does not exist yet,
    // so the check must also work for a path that still has to be created.
    for (auto const& c : std::vector<Case>{
             {"   ", "choose a website output folder before launching builds"},
             {"relative/sites", "website output folder must be an absolute path"},
             {repo().string(), "website output folder must be outside the zandrel repo"},
             {(repo() / "inside/deeper").string(), "website output folder must be outside the zandrel repo"},
             {(root() / "link-into-repo").string(), "website output folder must be outside the zandrel repo"},
         }) {
        SCOPED_TRACE(c.given);
        auto config = state.set_output_root(c.given);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(settings_file())) << "nothing was saved";

    // A sibling whose name starts like the repository is outside it.
    auto target = root() / "repo-sites" / "new" / ".." / "new";
    // The spaces and the tab around the path are trimmed, and the ".." is resolved, so the saved
    // path is the plain one that later comparisons can rely on.
    auto config = state.set_output_root("  " + target.string() + "\t");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->output_root, (root() / "repo-sites/new").string());
    EXPECT_TRUE(fs::is_directory(root() / "repo-sites/new"));
    EXPECT_EQ(build::load_settings(settings_file()).output_root, (root() / "repo-sites/new").string());
    // Checking that the folder is writable means creating a file in it. That file must not stay
    // behind among the user's sites.
    EXPECT_TRUE(fs::is_empty(root() / "repo-sites/new")) << "the write probe is gone";
    EXPECT_EQ(state.current_output_root().value_or(""), root() / "repo-sites/new");
}

TEST_F(BuildTest, WithoutAFolderJobStartsAreRefusedAndAStoredOneIsCheckedAgain) {
    auto state = make();
    EXPECT_EQ(state.current_output_root().error(), "choose a website output folder before launching builds");
    ASSERT_TRUE(state.set_output_root((root() / "out").string()));
    // The folder was accepted and saved, then disappears while the state lives on.
    fs::remove(root() / "out");
    // Asking for the folder is more than a lookup: it runs the check again and creates the folder,
    // so a job does not start with a path that no longer exists.
    EXPECT_TRUE(state.current_output_root()) << "a removed folder is made again";
    EXPECT_TRUE(fs::is_directory(root() / "out"));
}

// The name of the next write probe this process creates in `folder`, seen as it is made.
std::string next_probe_name(fs::path const& repo, fs::path const& folder) {
    // The watch is set before the check runs, so the creation is queued even though the probe is
    // deleted again at once. The read afterwards takes the first event from that queue.
    int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    EXPECT_TRUE(build::ensure_output_root(repo, folder.string()));
    // The bytes are read as an inotify_event, so the buffer needs the alignment of that type.
    alignas(inotify_event) char buffer[4096];
    auto got = ::read(watch, buffer, sizeof buffer);
    ::close(watch);
    EXPECT_GT(got, 0);
    // The name in the event ends with a zero byte, and building the returned string copies it out
    // before the buffer goes away.
    return reinterpret_cast<inotify_event const*>(buffer)->name;
}

TEST_F(BuildTest, TheWriteProbeNeverGoesThroughAPlantedLink) {
    auto state = make();
    auto folder = root() / "planted";
    fs::create_directories(folder);
    ASSERT_TRUE(state.set_output_root(folder.string()));
    // Probe names are the process id and a counter: the ones after this are predictable.
    auto seen = next_probe_name(repo(), folder);
    // Splits the name at its last hyphen. If it ends in "-41", the prefix runs up to and including
    // the hyphen, the number is 41, and the links below take 42, 43 and 44.
    auto prefix = seen.substr(0, seen.rfind('-') + 1);
    auto number = std::stoull(seen.substr(prefix.size()));
    // Every link points at this file, so a probe that opened one of them for writing would change
    // or empty it.
    write_text(root() / "precious.txt", "keep me");
    std::vector<fs::path> links;
    for (auto n = number + 1; n <= number + 3; ++n) {
        links.push_back(folder / (prefix + std::to_string(n)));
        fs::create_symlink(root() / "precious.txt", links.back());
    }

    // The check finds the next three names taken and still succeeds, so it moves on to a later
    // name instead of failing or using what is there.
    auto config = state.set_output_root(folder.string());
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(read_text(root() / "precious.txt"), "keep me") << "the linked file is not truncated";
    // The links must still be links with the old target: the check may neither write through them
    // nor delete them as if they were its own probe.
    for (auto const& link : links) {
        EXPECT_TRUE(fs::is_symlink(link)) << link << " is left untouched";
        EXPECT_EQ(fs::read_symlink(link), root() / "precious.txt");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "our own probe is gone";
}

// Takes every name the next check's write probe in `folder` may use (a check tries 64),
// so that check cannot write there, whoever runs it.
void take_every_probe_name(fs::path const& repo, fs::path const& folder) {
    auto seen = next_probe_name(repo, folder);
    auto prefix = seen.substr(0, seen.rfind('-') + 1);
    auto number = std::stoull(seen.substr(prefix.size()));
    // From number + 1 to number + 64 inclusive is 64 names, one for each try. Plain files do this
    // job for root too, whom permission bits would not stop.
    for (auto n = number + 1; n <= number + 64; ++n) write_text(folder / (prefix + std::to_string(n)), "");
}

TEST_F(BuildTest, AFolderThatCannotBeWrittenIsRefusedWithAdviceThatFitsTheSystem) {
    auto state = make();
    std::string const grant =
        "Grant Full Disk Access in System Settings → Privacy & Security → Full Disk Access, restart the app, and try "
        "again — or choose a different folder.";
    std::string const check = "Check that this folder can be written to, or choose a different folder.";
    struct Case {
        std::string folder;
        std::optional<std::string> probe;     // the Full Disk Access probe setting
        std::optional<std::string> disabled;  // the switch that turns the gate off
        std::string advice;
    };
    auto probe = (root() / "TCC.db").string();
    // The three rows differ only in the two settings. Advice about Full Disk Access appears when a
    // probe path is set and the gate is not switched off; in the other cases that setting would
    // not help the user, so the general advice is given.
    for (auto const& c : std::vector<Case>{{"no-gate", std::nullopt, std::nullopt, check},
                                           {"gated", probe, std::nullopt, grant},
                                           {"gate-switched-off", probe, "1", check}}) {
        SCOPED_TRACE(c.folder);
        env.set_or_unset("ZANDREL_FDA_PROBE_PATH", c.probe);
        env.set_or_unset("ZANDREL_DISABLE_FDA_GATE", c.disabled);
        auto folder = root() / c.folder;
        // A new folder for each row, since the names taken in the last one are used up.
        fs::create_directories(folder);
        take_every_probe_name(repo(), folder);
        auto config = state.set_output_root(folder.string());
        ASSERT_FALSE(config);
        // "File exists" is the system's text for the error of a taken name, so the message passes
        // on the real cause in front of the advice.
        EXPECT_EQ(config.error(), "Zandrel can't write inside " + folder.string() + ": File exists. " + c.advice);
    }
    EXPECT_FALSE(fs::exists(settings_file())) << "a folder that cannot be written is not saved";
    // The state in memory is unchanged as well, not just the file.
    EXPECT_FALSE(state.config().output_root);
}

TEST_F(BuildTest, TheSettingsFileIsReadAsAllUnsetWhenAnyKeyIsWrong) {
    // A repeated key, broken JSON, a number where a path belongs, and an array instead of an
    // object. The third has a good concurrency of 4 that is dropped along with the bad folder, so
    // half a settings file is not used.
    for (auto const& text : {std::string(R"({"concurrency": 4, "concurrency": 5})"), std::string("{nope"),
                             std::string(R"({"outputRoot": 5, "concurrency": 4})"), std::string(R"([4])")}) {
        write_text(settings_file(), text);
        auto settings = build::load_settings(settings_file());
        EXPECT_FALSE(settings.concurrency || settings.output_root || settings.website_ai_model) << text;
    }
    // A null folder is allowed and means none. An unsuitable model name is no reason to reject the
    // file: the concurrency of 4 is still used and the model shows as "gemma4".
    write_text(settings_file(), R"({"concurrency": 4, "outputRoot": null, "websiteAiModel": " QWEN "})");
    auto state = make({}, build::startup_concurrency(settings_file()));
    auto config = state.config();
    EXPECT_EQ(config.concurrency, 4U);
    EXPECT_FALSE(config.output_root);
    EXPECT_EQ(config.website_ai_model, "gemma4");
}

TEST_F(BuildTest, LegacyFilesAreCopiedOnceAndNeverOverwriteTheCurrentOnes) {
    write_text(repo() / "data/build-jobs.json", "legacy");
    build::migrate_legacy_state_file(repo(), data(), "build-jobs.json");
    EXPECT_EQ(read_text(journal()), "legacy");
    // The old file changes after the first copy. Copying it again would overwrite what the
    // application has written since then.
    write_text(repo() / "data/build-jobs.json", "newer legacy");
    build::migrate_legacy_state_file(repo(), data(), "build-jobs.json");
    EXPECT_EQ(read_text(journal()), "legacy");
    // It is a copy and not a move, so the old file stays where it was.
    EXPECT_TRUE(fs::exists(repo() / "data/build-jobs.json"));
}

TEST_F(BuildTest, ShutdownInterruptsOpenJobsKillsTheirBuildersAndReportsNothing) {
    // The shell stays alive in wait with a child in the background, so the group has two
    // processes, and ending the shell alone would leave the sleep running.
    auto builder_path = builder("echo $$ > '" + (root() / "pid").string() + "'\nsleep 600 & wait");
    // One slot, so the first job runs and the second stays queued; the quit has to deal with both
    // kinds.
    auto state = make_with_builder(builder_path, 1);
    auto running = build::start(state, {"p1", "One"}, "claude", "high", "premium");
    auto queued = build::start(state, {"p2", "Two"}, "claude", "high", "premium");
    ASSERT_TRUE(running && queued);
    // The pid file appears when the script has really started. A quit before that would not test
    // the killing of a builder.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !read_text(root() / "pid").empty(); }));
    auto pid = std::stoi(read_text(root() / "pid"));
    // Queued jobs count as active too, so one running and one waiting make 2.
    EXPECT_EQ(state.active_job_count_blocking(), 2U);
    auto reported = sink->statuses().size();

    state.shutdown();
    auto jobs = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2U);
    for (auto const& job : *jobs) {
        EXPECT_EQ(job.status, "interrupted");
        EXPECT_EQ(job.error, "Zandrel closed while this build was in progress.");
    }
    // A negative pid addresses the process group, and signal 0 sends nothing but fails once no
    // member is left. It is polled, since an ended process stays in its group until it is reaped.
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return ::kill(-pid, 0) != 0; })) << "the group is gone";
    // Shutdown has waited for the job tasks: nothing of theirs can come later.
    EXPECT_EQ(sink->statuses().size(), reported);
    // A task that ended late could have saved its job as failed, because its builder was killed.
    // The file is read a second time to rule that out.
    EXPECT_EQ(build::parse_journal(read_text(journal()))->at(0).status, "interrupted") << "not overwritten later";
}

TEST_F(BuildTest, ShutdownReturnsOnceItsJobTasksHaveEndedWithTheirBuilders) {
    // The builder leaves a helper in a session of its own that keeps the output open,
    // so after the quit killed the builder its job still drains the output.
    auto helper_file = root() / "helper";
    // setsid puts the helper outside the builder's process group, so ending that group does not
    // reach it. The pid is written to a temporary name and then renamed, so the test cannot read a
    // half-written file, and exec keeps the noted pid for the sleep.
    auto state = make_with_builder(
        builder("setsid sh -c 'echo $$ > \"" + helper_file.string() + ".tmp\"; mv \"" + helper_file.string() +
                ".tmp\" \"" + helper_file.string() + "\"; exec sleep 600' 2>/dev/null &\nexec sleep 600"),
        1);
    auto running = *build::start(state, {"p1", "One"}, "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !read_text(helper_file).empty(); }));
    auto helper = std::stoi(read_text(helper_file));
    auto queued = *build::start(state, {"p2", "Two"}, "claude", "high", "premium");
    // Waits until the second job is really in line for the only slot. Otherwise the quit might
    // come before its task got there.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return state.inner().job_slots->waiting() == 1; }));
    // The builder's group must be recorded in the file before the quit, or the empty list checked
    // afterwards would prove nothing.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto groups = util::parse_json(read_text(build::groups_file(data())));
        return groups && (*groups)["groups"].size() == 1;
    }));

    state.shutdown();
    {
        // Job tasks change this table from their own threads, so even a test reads it under the
        // lock.
        std::lock_guard lock(state.inner().job_pids_mutex);
        EXPECT_TRUE(state.inner().job_pids.empty()) << "the job's task has reaped its builder";
    }
    auto groups = util::parse_json(read_text(build::groups_file(data())));
    ASSERT_TRUE(groups);
    EXPECT_TRUE((*groups)["groups"].empty()) << "no builder group is left to end";
    // The last events are the ones from before the quit. The change to interrupted goes to the
    // journal and is not reported.
    EXPECT_EQ(sink->status_trail(running.id).back(), "running");
    EXPECT_EQ(sink->status_trail(queued.id).back(), "queued");
    ::kill(helper, SIGKILL);
}

// The processes this one started and has not reaped, zombies included.
std::set<pid_t> children() {
    std::set<pid_t> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Process folders have names made of digits; the others, such as "self", would make stoi
        // throw.
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        auto pid = std::stoi(name);
        // A process can end between the listing and this lookup, in which case there is no entry
        // and it is passed over.
        if (auto process = util::process_entry(pid); process && process->parent == ::getpid()) found.insert(pid);
    }
    return found;
}

bool gone(pid_t pid) {
    auto process = util::process_entry(pid);
    // A zombie has ended and only waits for its parent to collect it. For processes further down
    // the tree that parent is not this one, so waiting for the entry itself to vanish could take
    // longer than the test should care.
    return !process || process->state == 'Z';
}

// What a descriptor of a process is, as the system names it ("pipe:[1234]").
std::string what_is(fs::path const& descriptor) {
    // The descriptor or its process may be gone by now. With the error code the result is then an
    // empty string instead of an exception.
    std::error_code error;
    return fs::read_symlink(descriptor, error).string();
}

// Both ends of a pipe have the same name in every process, so the name read from a helper can be
// looked up among this process's own descriptors.
bool this_process_holds(std::string const& pipe) {
    for (auto const& entry : fs::directory_iterator("/proc/self/fd"))
        if (what_is(entry.path()) == pipe) return true;
    return false;
}

// Builders that leave a helper in a session of its own, which holds both output pipes
// and notes its pid in "helper-" + the builder's pid. The helpers are ended with the test.
class HelperBuilders {
public:
    explicit HelperBuilders(fs::path folder) : folder_(std::move(folder)) {}
    HelperBuilders(HelperBuilders const&) = delete;
    HelperBuilders& operator=(HelperBuilders const&) = delete;
    // The helpers live in sessions of their own, where a quit that ends the builders' groups does
    // not reach them. Without this they would sleep on after the test.
    ~HelperBuilders() {
        for (auto pid : helpers()) ::kill(pid, SIGKILL);
    }

    [[nodiscard]] std::string script() const {
        // The outer $$ is the builder's pid and names the file, so two builders do not share one.
        // The file name is passed to the inner shell as $0, and the $$ there is the helper's pid.
        // Neither output is redirected, so the helper inherits both pipes.
        return "h='" + folder_.string() +
               "/helper-'$$\n"
               "setsid sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 600' \"$h\" &\n"
               "exec sleep 600";
    }
    [[nodiscard]] std::vector<pid_t> helpers() const {
        std::vector<pid_t> pids;
        for (auto const& entry : fs::directory_iterator(folder_)) {
            // A file that still ends in ".tmp" may hold an incomplete pid, so it is left out until
            // it has been renamed.
            auto name = entry.path().filename().string();
            if (name.starts_with("helper-") && !name.ends_with(".tmp"))
                pids.push_back(std::stoi(read_text(entry.path())));
        }
        return pids;
    }

private:
    fs::path folder_;
};

TEST_F(BuildTest, AQuitEndsTheEngineRunsOfItsJobsAndStopsReadingOutputAHelperHoldsOpen) {
    // Children that exist before the test, whatever started them, are taken out of the comparison
    // at the end.
    auto const before = children();
    auto built = root() / "built", engine_file = root() / "engine", woke = root() / "woke";
    // The app-owned claude is signed in and its build ends well, so its job's demo check
    // asks the engine, which falls asleep there.
    write_executable(
        setup::toolchain_root() / "claude/bin/claude",
        "#!/bin/sh\ncase \"$1\" in auth) echo '{\"loggedIn\":true}'; exit 0;; esac\ntouch '" + built.string() + "'\n");
    // Falls asleep only for "demos" and only once the claude build has left its mark. Questions
    // asked earlier get an empty list at once, so the job can reach its check after the build. The
    // file names two pids, the script's and its sleeping child's, and the mark after wait appears
    // only if the script is left to finish.
    write_executable(setup::node_install_dir() / "bin/node",
                     "#!/bin/sh\nif [ \"$3\" = demos ] && [ -e '" + built.string() +
                         "' ]; then\n  sleep 60 &\n  echo \"$$ $!\" > '" + engine_file.string() + ".tmp'; mv '" +
                         engine_file.string() + ".tmp' '" + engine_file.string() + "'\n  wait\n  touch '" +
                         woke.string() + "'\nfi\necho '[]'\n");
    HelperBuilders helper_builders(root());
    build::Settings settings;
    settings.codex_bin = builder(helper_builders.script()).string();
    // Three slots let the checked job and both helper builders be under way at the same time.
    auto state = make(settings, 3);
    ASSERT_TRUE(state.set_output_root(sites().string()));
    auto checked = *build::start(state, {"p1", "One"}, "claude", "high", "premium");
    for (auto id : {"p2", "p3"}) ASSERT_TRUE(build::start(state, {id, "Shop"}, "codex", "high", "premium"));
    auto engine_asleep_and_pipes_held = [&](RecordingSink const&) {
        return !read_text(engine_file).empty() && helper_builders.helpers().size() == 2;
    };
    ASSERT_TRUE(sink->wait_for(engine_asleep_and_pipes_held))
        << "checked job: " << sink->status_trail(checked.id).back();
    std::vector<std::string> pipes;
    for (auto helper : helper_builders.helpers())
        for (auto stream : {"1", "2"})
            pipes.push_back(what_is(fs::path("/proc") / std::to_string(helper) / "fd" / stream));
    // Proves the starting point: the helpers do hold pipes and this process does read them.
    // Without that, finding no such pipe after the quit would mean nothing.
    for (auto const& pipe : pipes) {
        ASSERT_TRUE(pipe.starts_with("pipe:")) << pipe;
        ASSERT_TRUE(this_process_holds(pipe)) << "a reader has " << pipe;
    }
    // The claude builder has ended, but its job is still open while the demo check runs, so all
    // three count.
    ASSERT_EQ(state.active_job_count_blocking(), 3U);
    auto reported = sink->statuses().size();

    state.shutdown();
    pid_t engine = 0, sleeper = 0;
    std::istringstream(read_text(engine_file)) >> engine >> sleeper;
    // Checked once and without waiting, because the engine run must have ended by the time
    // shutdown returns. Its sleeping child is given a moment longer.
    EXPECT_TRUE(gone(engine)) << "the engine run was ended";
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(sleeper); })) << "and its own children";
    EXPECT_FALSE(fs::exists(woke)) << "the quit did not wait for the engine";
    for (auto const& pipe : pipes) EXPECT_FALSE(this_process_holds(pipe)) << "still reading " << pipe;
    auto left = children();
    // The group watch is a child that belongs to the state and is still expected here, so it is
    // not counted as left over.
    if (state.inner().group_watch) left.erase(state.inner().group_watch->pid());
    for (auto pid : before) left.erase(pid);
    // The message reads the first element of the set, which is fine because it is evaluated only
    // when the check fails, and then the set is not empty.
    EXPECT_TRUE(left.empty()) << "child " << *left.begin() << " is left";
    EXPECT_EQ(sink->statuses().size(), reported) << "nothing is reported after the quit";
    auto jobs = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 3U);
    for (auto const& job : *jobs) EXPECT_EQ(job.status, "interrupted") << job.id;
}

TEST_F(BuildTest, AQuitEndsTheSignInCheckOfAJobAboutToStart) {
    auto const before = children();
    auto checking = root() / "checking", woke = root() / "woke";
    // The app-owned claude's sign-in check falls asleep, as a builder that hangs on its network would.
    write_executable(setup::toolchain_root() / "claude/bin/claude",
                     "#!/bin/sh\ncase \"$1\" in auth)\n  sleep 60 &\n  echo \"$$ $!\" > '" + checking.string() +
                         ".tmp'; mv '" + checking.string() + ".tmp' '" + checking.string() + "'\n  wait\n  touch '" +
                         woke.string() + "'; echo '{\"loggedIn\":true}';;\nesac\n");
    auto state = make({}, 3);
    ASSERT_TRUE(state.set_output_root(sites().string()));
    // The start returns although the sign-in check hangs, because the check runs in the job's own
    // task.
    auto job = *build::start(state, {"p1", "One"}, "claude", "high", "premium");
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !read_text(checking).empty(); }));
    auto reported = sink->statuses().size();

    state.shutdown();
    pid_t check = 0, sleeper = 0;
    std::istringstream(read_text(checking)) >> check >> sleeper;
    // The script's 60-second sleep has not passed, so it can only be gone because the quit ended
    // it, and not because it was waited for.
    EXPECT_TRUE(gone(check)) << "the sign-in check was ended";
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return gone(sleeper); })) << "and its own children";
    EXPECT_FALSE(fs::exists(woke)) << "the quit did not wait for the check";
    auto left = children();
    if (state.inner().group_watch) left.erase(state.inner().group_watch->pid());
    for (auto pid : before) left.erase(pid);
    EXPECT_TRUE(left.empty()) << "child " << *left.begin() << " is left";
    EXPECT_EQ(sink->statuses().size(), reported) << "nothing is reported after the quit";
    auto jobs = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(jobs);
    // The build itself had not begun, yet the job is in the journal as interrupted, so it can be
    // resumed after the next start.
    ASSERT_EQ(jobs->size(), 1U);
    EXPECT_EQ(jobs->at(0).id, job.id);
    EXPECT_EQ(jobs->at(0).status, "interrupted");
}

// A sink whose report of a running job waits until the test lets it go, as the
// application's waits for the main thread, which is the thread that quits.
class HeldSink final : public build::EventSink {
public:
    void log(std::string const&, std::string_view, std::string const& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // The status is noted before the wait, so the test sees it while the report is held. Other
    // statuses pass straight through, and "queued" therefore does not block the start.
    void status(build::JobInfo const& job) override {
        std::unique_lock lock(mutex_);
        statuses_.push_back(job.status);
        if (job.status != "running") return;
        held_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so the test can still call the other methods. The flag is
        // tested as well as the signal, so a release that comes before the wait is not lost.
        changed_.wait(lock, [&] { return released_; });
    }
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        // Gives false after 30 seconds, so a job that does not reach "running" fails the test
        // instead of hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable, so that the const getters can lock it as well.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> statuses_, lines_;
    bool held_ = false, released_ = false;
};

TEST_F(BuildTest, ShutdownDoesNotWaitForAReportThatWaitsForItAndNothingFollowsThatReport) {
    auto held = std::make_shared<HeldSink>();
    build::Settings settings;
    settings.claude_bin = builder("touch '" + (root() / "ran").string() + "'").string();
    // Held in an optional so that the test can destroy the state before its own scope ends and
    // then watch the sink's owners go.
    std::optional<build::BuildState> state = build::BuildState::create(held, 3, repo(), data(), settings);
    ASSERT_TRUE(state->set_output_root(sites().string()));
    ASSERT_TRUE(build::start(*state, {"p1", "One"}, "claude", "high", "premium"));
    ASSERT_TRUE(held->wait_until_held());

    // The quit runs on a second thread, so this one can time it and still release the report if
    // the quit hangs.
    auto quit = std::async(std::launch::async, [&] { state->shutdown(); });
    bool returned = quit.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Must come before the ASSERT. A future from std::async waits in its destructor, so leaving
    // the test early with the report still held would hang if shutdown was waiting for it.
    held->release();
    ASSERT_TRUE(returned) << "shutdown waited for a report that waits for it";
    // Removes the test's hold on the state. The sink then has one owner left as soon as the job's
    // task has ended, and only then are the checks below final.
    state.reset();
    // The job's task lets go of the state as it ends.
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return held.use_count() == 1; }));
    // The held "running" is the last report. After its release the task neither reports
    // "interrupted" nor goes on to run the builder, whose script would have created the file
    // "ran".
    EXPECT_EQ(held->statuses(), (std::vector<std::string>{"queued", "running"}));
    EXPECT_TRUE(held->lines().empty()) << "nothing is reported after the quit";
    EXPECT_FALSE(fs::exists(root() / "ran")) << "no builder starts after the quit";
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(0).status, "interrupted");
}

}  // namespace
}  // namespace build_test

namespace build_test {
namespace {

TEST_F(BuildTest, SkillsAreLinkedWhereTheBuildersLookForThemByTheirDeclaredNames) {
    // Four sources with different outcomes: a skill with a declared name gets a link, a name
    // without front matter does not count, a name that leads out of the folder is refused, and a
    // name already taken by the user is left alone.
    write_text(repo() / "scripts/skills/demo/SKILL.md", "---\nname: zandrel-demo\ndescription: x\n---\n# Demo\n");
    write_text(repo() / "scripts/skills/unnamed/SKILL.md", "# No front matter\nname: ignored\n");
    write_text(repo() / "scripts/skills/escape/SKILL.md", "---\nname: ../../outside\n---\n");
    write_text(repo() / "scripts/skills/kept/SKILL.md", "---\nname: zandrel-kept\n---\n");
    write_text(repo() / ".claude/skills/zandrel-kept/SKILL.md", "the user's own");

    build::install_builder_skills(repo());
    build::install_builder_skills(repo());  // a second start changes nothing

    EXPECT_EQ(read_text(repo() / ".claude/skills/zandrel-demo/SKILL.md"),
              "---\nname: zandrel-demo\ndescription: x\n---\n# Demo\n");
    // The link goes by the declared name and not by the source folder's name. Its target is
    // relative to .claude/skills, two levels below the repository, so the link stays valid when
    // the repository is moved.
    EXPECT_EQ(fs::read_symlink(repo() / ".claude/skills/zandrel-demo"), "../../scripts/skills/demo");
    EXPECT_EQ(read_text(repo() / ".claude/skills/zandrel-kept/SKILL.md"), "the user's own");
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(repo() / ".claude/skills"))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    // Exactly two entries: the new link and the user's folder. The unnamed and the refused skill
    // leave nothing behind.
    EXPECT_EQ(names, (std::vector<std::string>{"zandrel-demo", "zandrel-kept"}));
    EXPECT_FALSE(fs::exists(root() / "outside"));
}

TEST_F(BuildTest, TheRepositorysOwnSkillsAllDeclareTheNamesTheBuildersAreSent) {
    auto source = fs::path(ZANDREL_SOURCE_DIR);
    fs::create_directories(repo() / "scripts");
    // The real skills of the source tree are linked into the temporary repository, so installing
    // writes its links there and not into the source tree.
    fs::create_directory_symlink(source / "scripts/skills", repo() / "scripts/skills");
    build::install_builder_skills(repo());
    // Looks through the links at the skill files themselves, so a link with a wrong target fails
    // as surely as a missing one. A skill whose declared name changes without this list fails here
    // too.
    for (auto name : {"zandrel-prospects-build-demo-site", "zandrel-prospects-site-analysis", "zandrel-tier-standard",
                      "zandrel-tier-premium", "zandrel-tier-ultra-premium"})
        EXPECT_TRUE(fs::is_regular_file(repo() / ".claude/skills" / name / "SKILL.md")) << name;
}

}  // namespace
}  // namespace build_test
