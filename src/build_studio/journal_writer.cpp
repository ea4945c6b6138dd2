/*
 * Saves the job table by two routes. `request` sets a flag that the thread in `run` turns into a
 * write, while `write_now` writes on its caller's thread. Both number their copy under the table's
 * lock and meet in `write`, which skips a copy older than the one last saved.
 */
#include "build_studio/journal_writer.hpp"

#include "build_studio/build_state.hpp"

#include <algorithm>

namespace build {

JournalWriter::JournalWriter(std::filesystem::path journal_path, std::mutex& table_mutex,
                             std::function<std::vector<JobInfo>()> copy)
    : journal_path_(std::move(journal_path)),
      table_mutex_(table_mutex),
      copy_(std::move(copy)),
      thread_([this] { run(); }) {}

JournalWriter::~JournalWriter() {
    stop();
}

void JournalWriter::request() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        due_ = true;
    }
    wake_.notify_one();
}

Status JournalWriter::write_now() {
    return write(copy_(), ++copies_taken_);
}

void JournalWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Status JournalWriter::write(std::vector<JobInfo> jobs, std::uint64_t version) {
    std::ranges::stable_sort(jobs, {}, &JobInfo::seq);
    std::lock_guard lock(write_mutex_);
    // The file already holds a newer table.
    if (version < version_on_disk_) return {};
    auto saved = save_journal(journal_path_, jobs);
    // A failed save leaves the number alone: with 5 on disk and 7 failed, a late copy 6 is still
    // written.
    if (saved) version_on_disk_ = version;
    return saved;
}

void JournalWriter::run() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return due_ || stopping_; });
            // A request made before `stop` is still written: the thread ends only once nothing is
            // due.
            if (!due_) return;
            due_ = false;
        }
        std::vector<JobInfo> jobs;
        std::uint64_t version = 0;
        {
            // Let go before `write` locks `write_mutex_`: `write_now` takes that one with the
            // table already locked, so the reverse order here could deadlock.
            std::lock_guard lock(table_mutex_);
            jobs = copy_();
            version = ++copies_taken_;
        }
        (void)write(std::move(jobs), version);
    }
}

}  // namespace build
