#pragma once

#include "build_studio/job_info.hpp"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace build {

// Writes the journal on a thread of its own, so that a job change costs its
// caller the same however long the history is. A request marks the journal
// due; the thread then takes the job table as it is by then and writes it, so
// the changes made during one write go out together with the next.
class JournalWriter {
public:
    // `snapshot` copies the job table (any order); it runs on the writer's thread.
    JournalWriter(std::filesystem::path journal_path, std::function<std::vector<JobInfo>()> snapshot);
    ~JournalWriter();
    JournalWriter(JournalWriter const&) = delete;
    JournalWriter& operator=(JournalWriter const&) = delete;

    // Any thread; returns at once.
    void request();
    // Writes what is still due, then ends the thread; later requests write nothing.
    void stop();

private:
    void run();

    std::filesystem::path journal_path_;
    std::function<std::vector<JobInfo>()> snapshot_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace build
