// The journal on a data folder that runs out of space or turns read-only: a job it
// cannot record is refused, a failed write is reported and tried again, and the old
// journal stays whole with no file left beside it.

#include "build_state_fixture.hpp"
#include "small_disk.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/job_runner.hpp"

#include <set>

namespace build_test {
namespace {

using util::Json;

Json entry(std::string const& id, std::uint64_t seq, std::string const& prospect, std::string const& status) {
    return Json{{"id", id},
                {"seq", seq},
                {"prospectId", prospect},
                {"prospectName", "Shop"},
                {"status", status},
                {"exitCode", 1},
                {"error", nullptr},
                {"provider", "claude"},
                {"reasoning", "high"},
                {"designTier", "premium"},
                {"outputRoot", "/sites"},
                {"sessionId", nullptr},
                {"previousDemoId", nullptr},
                {"attempts", 1}};
}

// The names in the folder, the filler of a full disk left out.
std::set<std::string> names_in(fs::path const& folder) {
    std::set<std::string> names;
    for (auto const& item : fs::directory_iterator(folder))
        if (item.path().filename() != "filler") names.insert(item.path().filename().string());
    return names;
}

// A data folder that can no longer be written, and how it is mended.
struct Spoiled {
    std::string name;
    std::string cause;  // the system's error
    void (*spoil)(SmallDisk&);
    void (*mend)(SmallDisk&);
};

std::vector<Spoiled> const spoiled_folders{
    {"full", "No space left on device", [](SmallDisk& disk) { disk.fill(); },
     [](SmallDisk& disk) { disk.make_room(); }},
    {"read-only", "Read-only file system", [](SmallDisk& disk) { disk.set_read_only(true); },
     [](SmallDisk& disk) { disk.set_read_only(false); }},
};

class JournalWrites : public BuildTest {
protected:
    // A state over `folder` whose builders succeed at once.
    build::BuildState state_over(fs::path const& folder) {
        build::Settings settings;
        settings.claude_bin = script_.string();
        settings.codex_bin = script_.string();
        auto state = make_over(folder, settings);
        EXPECT_TRUE(state.set_output_root(sites().string()));
        return state;
    }
    void use_builder(fs::path script) { script_ = std::move(script); }

private:
    fs::path script_ = "/bin/true";
};

TEST_F(JournalWrites, StartRetryAndResumeRefuseAJobTheJournalCannotRecord) {
    use_builder(builder("exit 0"));
    for (auto const& c : spoiled_folders) {
        SCOPED_TRACE(c.name);
        sink = std::make_shared<RecordingSink>();  // each folder's jobs start at job-1
        auto folder = root() / ("data-" + c.name);
        auto disk = SmallDisk::mount(folder, 256 * 1024);
        if (!disk) GTEST_SKIP() << "this process cannot mount a file system of its own";
        auto journal = folder / "build-jobs.json";
        write_text(journal,
                   Json::array({entry("job-1", 1, "p1", "failed"), entry("job-2", 2, "p2", "interrupted")}).dump());
        auto state = state_over(folder);
        auto const jobs_before = build::build_list(state);
        auto const journal_before = read_text(journal);
        auto const names_before = names_in(folder);
        auto const reported_before = sink->statuses().size();

        c.spoil(*disk);
        CapturedStandardError errors;
        auto const refusal = "Zandrel can't record builds in " + folder.string() + ": " + c.cause +
                             ". Free some space there or make the folder writable, then try again.";
        auto started = build::build_start(state, {{"p3", "Three"}}, "claude", "high", "premium");
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), refusal);
        // A new build of the prospect whose job is interrupted does not set that job aside either.
        auto superseding = build::build_start(state, {{"p2", "Two"}}, "claude", "high", "premium");
        ASSERT_FALSE(superseding);
        EXPECT_EQ(superseding.error(), refusal);
        auto retried = build::build_retry(state, "job-1");
        ASSERT_FALSE(retried);
        EXPECT_EQ(retried.error(), refusal);
        auto resumed = build::build_resume(state, "job-2");
        ASSERT_FALSE(resumed);
        EXPECT_EQ(resumed.error(), refusal);

        EXPECT_EQ(build::build_list(state), jobs_before) << "nothing of the refused jobs is left";
        EXPECT_EQ(sink->statuses().size(), reported_before) << "no refused job was ever called queued";
        EXPECT_EQ(read_text(journal), journal_before);
        EXPECT_EQ(names_in(folder), names_before) << "no temporary file is left";
        EXPECT_NE(errors.text().find("could not write the build journal in " + folder.string() + ": " + c.cause),
                  std::string::npos)
            << errors.text();

        // Once the folder can be written again the same requests go through, and the
        // ids the refused jobs did not use are the next ones.
        c.mend(*disk);
        started = build::build_start(state, {{"p3", "Three"}}, "claude", "high", "premium");
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->at(0).id, "job-3");
        retried = build::build_retry(state, "job-1");
        ASSERT_TRUE(retried && *retried);
        EXPECT_EQ((*retried)->id, "job-4");
        resumed = build::build_resume(state, "job-2");
        ASSERT_TRUE(resumed && *resumed);
        EXPECT_EQ((*resumed)->attempts, 2U);
        auto stored = build::parse_journal(read_text(journal));
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), 4U) << "the journal holds every job before any of them runs";
        EXPECT_EQ(stored->at(1).attempts, 2U);
        for (auto const& id : {"job-2", "job-3", "job-4"}) EXPECT_TRUE(sink->wait_for_status(id, "succeeded")) << id;
        state.shutdown();
    }
}

TEST_F(JournalWrites, AFailedWriteIsReportedAndTriedAgainAtTheNextChange) {
    auto release = root() / "release";
    use_builder(builder("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done"));
    for (auto const& c : spoiled_folders) {
        SCOPED_TRACE(c.name);
        sink = std::make_shared<RecordingSink>();  // each folder's jobs start at job-1
        fs::remove(release);
        auto folder = root() / ("data-" + c.name);
        auto disk = SmallDisk::mount(folder, 256 * 1024);
        if (!disk) GTEST_SKIP() << "this process cannot mount a file system of its own";
        auto journal = folder / "build-jobs.json";
        auto state = state_over(folder);
        auto first = build::start(state, {"p-" + c.name, "One"}, "claude", "high", "premium");
        ASSERT_TRUE(first) << first.error();
        auto journal_shows = [&](std::string const& status) {
            auto stored = build::parse_journal(read_text(journal));
            return stored && !stored->empty() && stored->front().status == status;
        };
        ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return journal_shows("running"); }));
        auto const names_before = names_in(folder);

        c.spoil(*disk);
        CapturedStandardError errors;
        write_text(release, "");
        ASSERT_TRUE(sink->wait_for_status(first->id, "succeeded"));
        auto const reported = "could not write the build journal in " + folder.string() + ": " + c.cause + "\n";
        ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return errors.text().contains(reported); }))
            << errors.text();
        EXPECT_TRUE(journal_shows("running")) << "the old journal stays whole";
        EXPECT_EQ(names_in(folder), names_before) << "no temporary file is left";

        // The next change writes the table as it is, the change that failed included.
        c.mend(*disk);
        auto second = build::start(state, {"p-" + c.name + "-2", "Two"}, "claude", "high", "premium");
        ASSERT_TRUE(second) << second.error();
        EXPECT_TRUE(journal_shows("succeeded"));
        state.shutdown();
    }
}

}  // namespace
}  // namespace build_test
