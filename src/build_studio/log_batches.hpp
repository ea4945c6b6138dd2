#pragma once

#include "util/json.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// How much of a job's output may wait for the window: about what its live log keeps.
inline constexpr std::size_t log_batch_lines = 1000;
inline constexpr std::size_t log_batch_bytes = 1024 * 1024;

struct LogLine {
    std::string stream;
    std::string line;
};

// The output of one job that waited for the window, oldest first, and how many older
// lines gave way to it.
struct LogBatch {
    std::string job_id;
    std::size_t skipped = 0;
    std::vector<LogLine> lines;
};

// The output lines waiting to reach the window, per job and within the bounds above:
// under a flood the oldest give way, and their batch counts them. Not thread-safe.
class LogBatches {
public:
    void add(std::string const& job_id, std::string_view stream, std::string line);
    // Every job's waiting lines; none wait afterwards.
    [[nodiscard]] std::vector<LogBatch> take_all();
    // One job's waiting lines, when it has any.
    [[nodiscard]] std::optional<LogBatch> take(std::string const& job_id);

private:
    struct Waiting {
        std::deque<LogLine> lines;
        std::size_t bytes = 0;
        std::size_t skipped = 0;
    };
    static LogBatch batch_of(std::string const& job_id, Waiting&& waiting);

    std::map<std::string, Waiting, std::less<>> waiting_;
};

// How long lines gather before they go to the window, after the window was sent
// `batches`: at least 40 ms, and a quarter of a millisecond for each line and each KiB
// they held. A flood so reaches the window in a few full batches a second (about 4,000
// lines or 4 MiB), which a busy machine's page takes in between its frames, rather
// than in a stream of them that it never catches up with.
[[nodiscard]] std::chrono::microseconds pause_after(std::vector<LogBatch> const& batches);

// The "build:log" payloads of a batch: a line saying how many lines were skipped, when
// some were, then its lines.
[[nodiscard]] std::vector<util::Json> log_events(LogBatch const& batch);

}  // namespace build
