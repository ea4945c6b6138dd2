// A quit while Build Studio checks what builders left behind: no check waits on
// a file, and what a task still does once the journal is written cannot hold
// the quit. Judged by the state of the tasks, never by a clock.

#include "build_state_fixture.hpp"

#include "build_studio/job_info.hpp"

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace build_test {
namespace {

using util::Json;

// An interrupted job that ran (it remembered the prospect's previous demo), so the
// start-up task checks whether it finished before the close.
Json ran_before_the_close(int number, fs::path const& sites) {
    auto id = "job-" + std::to_string(number);
    return Json{{"id", id},
                {"seq", number},
                {"prospectId", "p-" + std::to_string(number)},
                {"prospectName", "Shop"},
                {"status", "running"},
                {"exitCode", nullptr},
                {"error", nullptr},
                {"provider", "claude"},
                {"reasoning", "high"},
                {"designTier", "premium"},
                {"outputRoot", sites.string()},
                {"sessionId", "00000000-0000-4000-8000-0000000000" + std::to_string(10 + number)},
                {"previousDemoId", "demo-old"}};
}

// `count` builds were under way at the close; the page each registered is a pipe,
// which a blocking open waits on for ever for a writer. The engine that lists it.
FakeNode interrupted_builds_with_pipes_for_pages(fs::path const& root, fs::path const& sites, fs::path const& journal,
                                                 int count) {
    auto site = sites / "shop";
    write_site(site);
    fs::remove(site / "index.html");
    if (::mkfifo((site / "index.html").c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    FakeNode node(root / "engine");
    node.reply("demos",
               Json::array({demo_row("demo-new", site.string(), (site / "images/preview.jpg").string())}).dump());
    auto jobs = Json::array();
    for (int number = 1; number <= count; ++number) jobs.push_back(ran_before_the_close(number, sites));
    write_text(journal, jobs.dump());
    return node;
}

TEST_F(BuildTest, AQuitDuringTheStartUpChecksOfPagesThatArePipesEndsEveryTask) {
    auto node = interrupted_builds_with_pipes_for_pages(root(), sites(), journal(), 40);
    auto state = make();
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return !node.calls().empty(); }))
        << "the start-up task never checked a job";
    state.shutdown();
    EXPECT_TRUE(state.inner().tasks->wait_for(std::chrono::milliseconds(0)))
        << "the quit went on without a task that was still checking";
    auto stored = build::parse_journal(read_text(journal()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 40U);
    for (auto const& job : *stored) EXPECT_EQ(job.status, "interrupted") << job.id;
}

TEST_F(BuildTest, TheChecksAtStartUpReachEveryJobWhateverPagesTheyFind) {
    constexpr std::size_t job_count = 12;
    auto node = interrupted_builds_with_pipes_for_pages(root(), sites(), journal(), int(job_count));
    auto state = make();
    EXPECT_TRUE(sink->wait_for([&](RecordingSink const&) { return node.calls().size() == job_count; }))
        << "checked " << node.calls().size() << " of " << job_count;
    for (auto const& job : sink->statuses()) EXPECT_EQ(job.status, "interrupted") << job.id;
}

// A task held in a read that does not end (a disk that stopped answering) once the
// journal is written: the quit does not wait for it past its deadline.
TEST_F(BuildTest, AQuitDoesNotWaitForATaskStillReadingOnceTheJournalIsWritten) {
    auto state = make();
    auto pipe = util::make_pipe();
    ASSERT_TRUE(pipe);
    auto entry = state.inner().tasks->enter();
    ASSERT_TRUE(entry);
    std::atomic<bool> reading{false};
    std::thread stuck([&, entry = std::move(*entry)] {
        auto bound = entry.bind();
        reading = true;
        char byte = 0;
        (void)::read(pipe->read.get(), &byte, 1);  // blocks until the test writes
    });
    ASSERT_TRUE(sink->wait_for([&](RecordingSink const&) { return reading.load(); }));

    state.shutdown();
    EXPECT_FALSE(state.inner().tasks->wait_for(std::chrono::milliseconds(0))) << "the task is still reading";
    EXPECT_TRUE(build::parse_journal(read_text(journal()))) << "the journal was written before";

    ASSERT_TRUE(util::write_all(pipe->write.get(), "x"));
    stuck.join();
    EXPECT_TRUE(state.inner().tasks->wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace build_test
