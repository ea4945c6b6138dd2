/*
 * Holds output lines per job until they are collected, then shapes them for sending. `add` appends
 * a line and drops the oldest past the bounds; `take_all` or `take` moves the rest out as batches
 * with their skipped count. `log_events` turns a batch into payloads, and `pause_after` works out
 * from the batches sent how long to wait before the next.
 */
#include "build_studio/log_batches.hpp"

#include <algorithm>

namespace build {

void LogBatches::add(std::string const& job_id, std::string_view stream, std::string line) {
    auto& waiting = waiting_[job_id];
    // Measured before the move below gives the string away; the stream name is not counted.
    waiting.bytes += line.size();
    waiting.lines.push_back({std::string(stream), std::move(line)});
    // The newest line always stays, whatever its size.
    while (waiting.lines.size() > 1 && (waiting.lines.size() > log_batch_lines || waiting.bytes > log_batch_bytes)) {
        waiting.bytes -= waiting.lines.front().line.size();
        waiting.lines.pop_front();
        ++waiting.skipped;
    }
}

LogBatch LogBatches::batch_of(std::string const& job_id, Waiting&& waiting) {
    LogBatch batch{.job_id = job_id, .skipped = waiting.skipped, .lines = {}};
    batch.lines.reserve(waiting.lines.size());
    for (auto& line : waiting.lines) batch.lines.push_back(std::move(line));
    return batch;
}

std::vector<LogBatch> LogBatches::take_all() {
    std::vector<LogBatch> batches;
    for (auto& [job_id, waiting] : waiting_) batches.push_back(batch_of(job_id, std::move(waiting)));
    // The skipped counts go too, so a job's next batch starts again from 0.
    waiting_.clear();
    return batches;
}

std::optional<LogBatch> LogBatches::take(std::string const& job_id) {
    auto found = waiting_.find(job_id);
    if (found == waiting_.end()) return std::nullopt;
    auto batch = batch_of(job_id, std::move(found->second));
    waiting_.erase(found);
    return batch;
}

std::chrono::microseconds pause_after(std::vector<LogBatch> const& batches) {
    using namespace std::chrono_literals;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (auto const& batch : batches) {
        lines += batch.lines.size();
        for (auto const& line : batch.lines) bytes += line.line.size();
    }
    auto const per_piece = 250us;
    // The larger count decides, not the sum: 1000 lines of 100 bytes are max(1000, 97) pieces, so
    // 250 ms, while up to 160 pieces stay at 40 ms.
    auto const pieces = static_cast<long>(std::max(lines, bytes / 1024));
    return std::max<std::chrono::microseconds>(40ms, per_piece * pieces);
}

std::vector<util::Json> log_events(LogBatch const& batch) {
    std::vector<util::Json> events;
    events.reserve(batch.lines.size() + 1);
    if (batch.skipped > 0)
        events.push_back({{"jobId", batch.job_id},
                          {"stream", "stdout"},
                          {"line", "output cut: " + std::to_string(batch.skipped) + " lines not shown"}});
    for (auto const& line : batch.lines)
        events.push_back({{"jobId", batch.job_id}, {"stream", line.stream}, {"line", line.line}});
    return events;
}

}  // namespace build
