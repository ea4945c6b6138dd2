/*
 * Fills a per-job line buffer and checks what comes out: which lines survive the count and byte
 * bounds, how dropped ones are tallied, how a batch turns into log events and how long a pause
 * follows a send. The first two tests go through add and then take or take_all; taking empties the
 * buffer, so later assertions depend on the takes before them. The last two build their batches by
 * hand and need no buffer.
 */
#include "build_studio/log_batches.hpp"

#include <gtest/gtest.h>

namespace {

using build::LogBatches;

std::vector<std::string> texts(build::LogBatch const& batch) {
    std::vector<std::string> lines;
    for (auto const& line : batch.lines) lines.push_back(line.stream + ": " + line.line);
    return lines;
}

}  // namespace

TEST(LogBatches, KeepsAtMostTheNewestThousandLinesPerJobAndCountsTheOthers) {
    LogBatches batches;
    for (int n = 1; n <= 2500; ++n) batches.add("job-1", n % 2 ? "stdout" : "stderr", "line " + std::to_string(n));
    batches.add("job-2", "stdout", "only line");

    auto first = batches.take("job-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->skipped, 1500U);
    ASSERT_EQ(first->lines.size(), build::log_batch_lines);
    EXPECT_EQ(first->lines.front().line, "line 1501");
    EXPECT_EQ(first->lines.front().stream, "stdout");
    EXPECT_EQ(first->lines.back().line, "line 2500");
    EXPECT_EQ(first->lines.back().stream, "stderr");
    EXPECT_FALSE(batches.take("job-1")) << "taken lines wait no more";

    // The next batch counts afresh; the other job was never touched.
    batches.add("job-1", "stdout", "later");
    auto all = batches.take_all();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].job_id, "job-1");
    EXPECT_EQ(all[0].skipped, 0U);
    EXPECT_EQ(texts(all[0]), std::vector<std::string>{"stdout: later"});
    EXPECT_EQ(all[1].job_id, "job-2");
    EXPECT_EQ(texts(all[1]), std::vector<std::string>{"stdout: only line"});
    EXPECT_TRUE(batches.take_all().empty());
}

TEST(LogBatches, KeepsLongLinesWithinTheByteBoundButAlwaysTheNewest) {
    LogBatches batches;
    std::string const long_line(64 * 1024, 'x');
    for (int n = 0; n < 40; ++n) batches.add("job-1", "stdout", long_line);
    auto batch = batches.take("job-1");
    ASSERT_TRUE(batch);
    // Forty lines of 64 KiB make 2.5 MiB. Whole lines are kept, so integer division gives the
    // count.
    EXPECT_EQ(batch->lines.size(), build::log_batch_bytes / long_line.size());
    EXPECT_EQ(batch->skipped, 40U - batch->lines.size());

    batches.add("job-1", "stdout", std::string(build::log_batch_bytes * 2, 'y'));
    batch = batches.take("job-1");
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lines.size(), 1U) << "a line larger than the bound still goes";
}

TEST(LogBatches, ABatchBecomesItsSkippedCountThenItsLinesAsLogEvents) {
    build::LogBatch batch{.job_id = "job-7", .skipped = 49000, .lines = {{"stderr", "warn"}, {"stdout", "done"}}};
    EXPECT_EQ(build::log_events(batch),
              (std::vector<util::Json>{
                  {{"jobId", "job-7"}, {"stream", "stdout"}, {"line", "output cut: 49000 lines not shown"}},
                  {{"jobId", "job-7"}, {"stream", "stderr"}, {"line", "warn"}},
                  {{"jobId", "job-7"}, {"stream", "stdout"}, {"line", "done"}},
              }));
    batch.skipped = 0;
    EXPECT_EQ(build::log_events(batch).size(), 2U) << "nothing skipped, nothing said";
}

TEST(LogBatches, GivesTheWindowTimeByHowMuchItWasSentBeforeTheNextBatch) {
    using namespace std::chrono_literals;
    auto lines = [](std::size_t count, std::size_t size) {
        return build::LogBatch{.job_id = "job-1",
                               .skipped = 0,
                               .lines = std::vector<build::LogLine>(count, {"stdout", std::string(size, 'x')})};
    };
    struct Case {
        char const* sent;
        std::vector<build::LogBatch> batches;
        std::chrono::microseconds pause;
    };
    // The figures fit 250 µs per line or 1 ms per 4 KiB, whichever is longer, with a floor of 40
    // ms. 160 lines reach the floor exactly; 1000 lines take 250 ms. Sixteen long lines would be 4
    // ms by count, but their 1 MiB takes 256 ms. Two full batches add up to 500 ms.
    std::vector<Case> const cases{
        {"nothing", {}, 40ms},
        {"a few lines", {lines(10, 80)}, 40ms},
        {"160 lines", {lines(160, 80)}, 40ms},
        {"a full batch of short lines", {lines(1000, 80)}, 250ms},
        {"full batches of two jobs", {lines(1000, 80), lines(1000, 80)}, 500ms},
        {"a MiB in long lines", {lines(16, 64 * 1024)}, 256ms},
    };
    for (auto const& [sent, batches, pause] : cases) EXPECT_EQ(build::pause_after(batches), pause) << sent;
}
