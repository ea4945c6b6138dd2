// The journal on a data folder that runs out of space or turns read-only: a job it
// cannot record is refused, a failed write is reported and tried again, and the old
// journal stays whole with no file left beside it.

#include "build_state_fixture.hpp"
#include "small_disk.hpp"

#include "build_studio/build_commands.hpp"
#include "build_studio/job_runner.hpp"

#include <algorithm>
#include <set>

#include <sys/inotify.h>
#include <unistd.h>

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

// Counts how often the journal in a folder is replaced, from its creation on.
class JournalReplacements {
public:
    // Both halves of each move are watched: the kernel folds an event into an equal one
    // still unread just before it, so moves onto the journal alone would read as one.
    explicit JournalReplacements(fs::path const& folder) : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        EXPECT_GE(watch_, 0);
        EXPECT_GE(::inotify_add_watch(watch_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    ~JournalReplacements() { ::close(watch_); }
    JournalReplacements(JournalReplacements const&) = delete;
    JournalReplacements& operator=(JournalReplacements const&) = delete;

    // The replacements seen since the last call. A rename is queued before it returns.
    int count() {
        int seen = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (auto got = ::read(watch_, buffer, sizeof buffer); got > 0; got = ::read(watch_, buffer, sizeof buffer)) {
            for (auto const* at = buffer; at < buffer + got;) {
                auto const* event = reinterpret_cast<inotify_event const*>(at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 &&
                    std::string_view(event->name) == build::journal_file_name)
                    ++seen;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

private:
    int watch_;
};

// Notes, as each queued job is reported, whether the journal on disk already holds
// it; passes every report on.
class JournalCheckingSink final : public build::EventSink {
public:
    JournalCheckingSink(fs::path journal, std::shared_ptr<RecordingSink> next)
        : journal_(std::move(journal)), next_(std::move(next)) {}

    void log(std::string const& job_id, std::string_view stream, std::string const& line) override {
        next_->log(job_id, stream, line);
    }
    void status(build::JobInfo const& job) override {
        if (job.status == build::status_queued) {
            auto stored = build::parse_journal(read_text(journal_));
            bool held = stored && std::ranges::any_of(*stored, [&](build::JobInfo const& entry) {
                            return entry.id == job.id && entry.status == build::status_queued;
                        });
            std::lock_guard lock(mutex_);
            (held ? held_ : not_held_).push_back(job.id);
        }
        next_->status(job);
    }
    std::vector<std::string> held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::vector<std::string> not_held() const {
        std::lock_guard lock(mutex_);
        return not_held_;
    }

private:
    fs::path journal_;
    std::shared_ptr<RecordingSink> next_;
    mutable std::mutex mutex_;
    std::vector<std::string> held_, not_held_;
};

// What each way of making a job answers, over the jobs job-1 (failed, of p1) and job-2
// (interrupted, of p2): its refusal, or "made". The ways: a start of a new prospect;
// one of p2, which would set job-2 aside; one of several prospects; a retry of job-1;
// a resume of job-2.
std::vector<std::string> answers_to_every_start(build::BuildState const& state) {
    auto answer = [](auto const& result) { return result ? std::string("made") : result.error(); };
    return {answer(build::build_start(state, {{"p3", "Three"}}, "claude", "high", "premium")),
            answer(build::build_start(state, {{"p2", "Two"}}, "claude", "high", "premium")),
            answer(build::build_start(state, {{"p3", "Three"}, {"p2", "Two"}, {"p4", "Four"}}, "claude", "high",
                                      "premium")),
            answer(build::build_retry(state, "job-1")), answer(build::build_resume(state, "job-2"))};
}

class JournalWrites : public BuildTest {
protected:
    // A state over `folder` whose builders succeed at once.
    build::BuildState state_over(fs::path const& folder, std::uint64_t concurrency = 3,
                                 std::shared_ptr<build::EventSink> reports = nullptr) {
        build::Settings settings;
        settings.claude_bin = script_.string();
        settings.codex_bin = script_.string();
        auto state = make_over(folder, settings, concurrency, std::move(reports));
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
        EXPECT_EQ(answers_to_every_start(state), std::vector<std::string>(5, refusal));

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
        auto started = build::build_start(state, {{"p3", "Three"}}, "claude", "high", "premium");
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->at(0).id, "job-3");
        auto retried = build::build_retry(state, "job-1");
        ASSERT_TRUE(retried && *retried);
        EXPECT_EQ((*retried)->id, "job-4");
        auto resumed = build::build_resume(state, "job-2");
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

TEST_F(JournalWrites, AStartOfManyProspectsWritesTheJournalOnceAndThenReportsEachJob) {
    auto folder = root() / "data-many";
    auto journal = folder / build::journal_file_name;
    auto reports = std::make_shared<JournalCheckingSink>(journal, sink);
    use_builder(builder("sleep 600"));
    // The first job holds the only slot: the others stay queued, and nothing but the
    // start writes the journal while it runs.
    auto state = state_over(folder, 1, reports);
    auto first = build::start(state, {"p-first", "First"}, "claude", "high", "premium");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) {
        auto stored = build::parse_journal(read_text(journal));
        return stored && stored->size() == 1 && stored->front().status == build::status_running;
    }));

    JournalReplacements replacements(folder);
    std::vector<build::BuildRequest> requests;
    for (int i = 1; i <= 100; ++i) requests.push_back({"p-" + std::to_string(i), "Shop " + std::to_string(i)});
    auto started = build::build_start(state, requests, "claude", "high", "premium");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(replacements.count(), 1) << "one journal write for the whole start";

    ASSERT_EQ(started->size(), 100U);
    auto stored = build::parse_journal(read_text(journal));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 101U);
    for (std::size_t i = 0; i < started->size(); ++i) {
        auto const id = "job-" + std::to_string(i + 2);
        EXPECT_EQ(started->at(i).id, id);
        EXPECT_EQ(started->at(i).prospect_id, requests[i].prospect_id);
        EXPECT_EQ(stored->at(i + 1), started->at(i)) << "the journal holds the job as replied";
        EXPECT_EQ(sink->status_trail(id), std::vector<std::string>{"queued"}) << id;
    }
    EXPECT_EQ(reports->held().size(), 101U);
    EXPECT_TRUE(reports->not_held().empty()) << "reported before the journal held it: " << reports->not_held().at(0);
}

TEST_F(JournalWrites, AfterShutdownNoJobIsStartedRetriedOrResumedAndTheJournalStaysAsShutdownLeftIt) {
    auto folder = root() / "data-closed";
    auto journal = folder / build::journal_file_name;
    write_text(journal,
               Json::array({entry("job-1", 1, "p1", "failed"), entry("job-2", 2, "p2", "interrupted")}).dump());
    auto state = state_over(folder);
    state.shutdown();
    auto const jobs_before = build::build_list(state);
    auto const journal_before = read_text(journal);
    auto const reported_before = sink->statuses().size();
    JournalReplacements replacements(folder);

    EXPECT_EQ(answers_to_every_start(state),
              std::vector<std::string>(5, "Zandrel is closing, so no build can start now."));

    EXPECT_EQ(build::build_list(state), jobs_before);
    EXPECT_EQ(sink->statuses().size(), reported_before);
    EXPECT_EQ(replacements.count(), 0);
    EXPECT_EQ(read_text(journal), journal_before);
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
