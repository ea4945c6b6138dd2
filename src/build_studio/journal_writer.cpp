#include "build_studio/journal_writer.hpp"

#include "build_studio/build_state.hpp"

#include <algorithm>

namespace build {

JournalWriter::JournalWriter(std::filesystem::path journal_path, std::function<std::vector<JobInfo>()> snapshot)
    : journal_path_(std::move(journal_path)), snapshot_(std::move(snapshot)), thread_([this] { run(); }) {}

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

void JournalWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void JournalWriter::run() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return due_ || stopping_; });
            if (!due_) return;
            due_ = false;
        }
        auto jobs = snapshot_();
        std::ranges::stable_sort(jobs, {}, &JobInfo::seq);
        save_journal(journal_path_, jobs);
    }
}

}  // namespace build
