#pragma once

#include "build_studio/job_info.hpp"
#include "util/result.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace build {

// Writes the journal on a thread of its own, so that a job change costs its
// caller the same however long the history is. A request marks the journal
// due; the thread then takes the job table as it is by then and writes it, so
// the changes made during one write go out together with the next. A failed
// write is tried again at the next request.
class JournalWriter {
public:
    // `copy` copies the job table (any order); it is called with `table_mutex` held.
    JournalWriter(std::filesystem::path journal_path, std::mutex& table_mutex,
                  std::function<std::vector<JobInfo>()> copy);
    ~JournalWriter();
    JournalWriter(JournalWriter const&) = delete;
    JournalWriter& operator=(JournalWriter const&) = delete;

    // Any thread; returns at once.
    void request();
    // The caller holds the table's lock: writes the table as it is now and returns once
    // it is on disk, or with the system's error. A copy the thread took earlier never
    // replaces it.
    [[nodiscard]] Status write_now();
    // Writes what is still due, then ends the thread; later requests write nothing.
    void stop();

private:
    void run();
    Status write(std::vector<JobInfo> jobs, std::uint64_t version);

    std::filesystem::path journal_path_;
    std::mutex& table_mutex_;
    std::function<std::vector<JobInfo>()> copy_;
    std::uint64_t copies_taken_ = 0;  // guarded by table_mutex_: the version of the newest copy
    std::mutex write_mutex_;
    std::uint64_t version_on_disk_ = 0;  // guarded by write_mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace build
