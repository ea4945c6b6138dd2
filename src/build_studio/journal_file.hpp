#pragma once

#include "build_studio/job_info.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// The journal as found at start-up.
struct LoadedJournal {
    std::vector<JobInfo> jobs;      // every entry that could be read, in file order
    std::uint64_t largest_seq = 0;  // of every entry whose seq can be read, the unreadable ones included
    std::size_t entries = 0;        // how many entries the text held, read or not
};

// Reads the journal. A file that the strict reader refuses, or that holds two
// entries with one id, is moved aside first (to a sibling named with the time),
// so that nothing written later replaces it; every entry that can still be read
// is kept, and `report` gets one line saying what was set aside and what was
// kept. A missing file is an empty journal.
[[nodiscard]] LoadedJournal load_journal(std::filesystem::path const& journal_path,
                                         std::function<void(std::string const&)> const& report);

// Every entry of a journal text that reads as a job on its own, in order, however
// broken its neighbours or the array around them are: each object is read from
// its own opening brace, bytes that are not UTF-8 become U+FFFD, an object that
// reads as JSON but is no job is passed over whole, and of two entries with one
// id the later is kept.
[[nodiscard]] LoadedJournal salvage_journal(std::string_view text);

}  // namespace build
