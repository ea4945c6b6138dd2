#include "build_studio/journal_file.hpp"

#include "setup/layout.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"

#include <chrono>
#include <ctime>
#include <set>
#include <system_error>

namespace build {
namespace {

// "20261216T201652Z": when the file was set aside, in UTC.
std::string time_stamp() {
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A sibling that does not exist yet: "build-jobs.json.unreadable-<time>", then "-2", "-3"…
std::filesystem::path aside_path(std::filesystem::path const& journal_path) {
    auto base = journal_path.string() + ".unreadable-" + time_stamp();
    std::filesystem::path candidate = base;
    std::error_code error;
    for (int n = 2; std::filesystem::exists(candidate, error); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Where the object that a '{' opens ends, read from that brace on its own: the
// damage before it (a quote too few, junk) does not decide what is a string
// after it. Trying every brace of a damaged file stays linear: reading from a
// position in a given state (outside or inside a string) always goes on the same
// way, so each position's outcome is worked out once and shared.
class ObjectEnds {
public:
    explicit ObjectEnds(std::string_view text)
        : text_(text), object_from_(text.size() + 1, unknown), string_from_(text.size() + 1, unknown) {}

    struct Span {
        std::size_t last;  // the closing '}', or where the reading gave up
        bool closed;
    };

    Span from(std::size_t open) {
        auto outcome = object_rest(open + 1);
        return {std::size_t(outcome & ~failed), (outcome & failed) == 0};
    }

private:
    static constexpr std::uint64_t unknown = ~std::uint64_t(0);
    static constexpr std::uint64_t failed = std::uint64_t(1) << 63;

    // From `at`, outside strings, inside an object: the position of the '}' that
    // closes it, or `failed` with where the reading gave up.
    std::uint64_t object_rest(std::size_t at) {
        // The positions read at each level of open objects, which all share that
        // object's outcome: `read_` holds them, level after level.
        read_.clear();
        levels_.assign(1, 0);
        auto settle_level = [&](std::uint64_t outcome) {
            for (auto i = levels_.back(); i < read_.size(); ++i) object_from_[read_[i]] = outcome;
            read_.resize(levels_.back());
            levels_.pop_back();
        };
        auto settle_all = [&](std::uint64_t outcome) {
            while (!levels_.empty()) settle_level(outcome);
            return outcome;
        };
        while (true) {
            std::uint64_t outcome = unknown;
            if (at >= text_.size()) return settle_all(failed | text_.size());
            if (object_from_[at] != unknown) {
                outcome = object_from_[at];
            } else {
                read_.push_back(at);
                auto c = text_[at];
                if (c == '{') {
                    levels_.push_back(read_.size());
                    ++at;
                    continue;
                }
                if (c == '"') {
                    auto end = string_rest(at + 1);
                    if (end & failed) return settle_all(end);
                    at = std::size_t(end) + 1;
                    continue;
                }
                if (c != '}') {
                    ++at;
                    continue;
                }
                outcome = at;
            }
            if (outcome & failed) return settle_all(outcome);
            settle_level(outcome);
            if (levels_.empty()) return outcome;
            at = std::size_t(outcome) + 1;  // the inner object is read: go on after it
        }
    }

    // From `at`, inside a string: the position of its closing quote, or `failed`
    // with where the reading gave up.
    std::uint64_t string_rest(std::size_t at) {
        auto& read = string_read_;
        read.clear();
        std::uint64_t outcome = unknown;
        while (outcome == unknown) {
            if (at >= text_.size()) {
                outcome = failed | text_.size();
            } else if (string_from_[at] != unknown) {
                outcome = string_from_[at];
            } else {
                read.push_back(at);
                auto c = static_cast<unsigned char>(text_[at]);
                if (c == '"') outcome = at;
                // The writer escapes every control character: a raw one (the line
                // break after a cut-off value) means this string never ended.
                else if (c < 0x20)
                    outcome = failed | at;
                else
                    at += c == '\\' ? 2 : 1;
            }
        }
        for (auto position : read) string_from_[position] = outcome;
        return outcome;
    }

    std::string_view text_;
    std::vector<std::uint64_t> object_from_;
    std::vector<std::uint64_t> string_from_;
    // Kept between calls so that their room is reused.
    std::vector<std::size_t> read_, levels_, string_read_;
};

std::optional<std::uint64_t> seq_member(util::Json const& value) {
    if (!value.is_object()) return std::nullopt;
    auto seq = value.find("seq");
    if (seq == value.end() || !seq->is_number_unsigned()) return std::nullopt;
    return seq->get<std::uint64_t>();
}

}  // namespace

LoadedJournal salvage_journal(std::string_view raw) {
    // A stray byte costs its character, not the entry around it.
    auto repaired = util::sanitize_utf8(raw);
    std::string_view text = repaired;
    LoadedJournal loaded;
    std::set<std::string> ids;
    ObjectEnds ends(text);
    // The end of the last piece that did not read: braces before it belong to that
    // piece and are tried as entries, but not counted as entries of their own.
    std::optional<std::size_t> damaged_up_to;
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        auto span = ends.from(open);
        std::optional<JobInfo> job;
        if (span.closed) {
            auto element = text.substr(open, span.last + 1 - open);
            auto parsed = util::parse_json_unique_keys(element);
            if (parsed)
                if (auto read = job_from_json(*parsed)) job = std::move(*read);
            // Not a job, but its seq stays taken: a new job must not reuse the id of one set aside.
            if (!parsed) parsed = util::parse_json(element);
            if (parsed)
                if (auto seq = seq_member(*parsed)) loaded.largest_seq = std::max(loaded.largest_seq, *seq);
        }
        if (job) {
            ++loaded.entries;
            // Of two entries with one id, the first is the one the journal had first.
            if (ids.insert(job->id).second) loaded.jobs.push_back(std::move(*job));
            open = span.last;
            continue;
        }
        if (!damaged_up_to || open > *damaged_up_to) ++loaded.entries;
        damaged_up_to = std::max(damaged_up_to.value_or(0), span.last);
    }
    return loaded;
}

LoadedJournal load_journal(std::filesystem::path const& journal_path,
                           std::function<void(std::string const&)> const& report) {
    std::error_code error;
    if (!std::filesystem::exists(journal_path, error) && !error) return {};
    auto text = util::read_file(journal_path);
    std::string reason;
    if (text) {
        auto parsed = parse_journal(*text);
        if (parsed) {
            LoadedJournal loaded{.jobs = std::move(*parsed)};
            loaded.entries = loaded.jobs.size();
            std::set<std::string> ids;
            for (auto const& job : loaded.jobs) {
                loaded.largest_seq = std::max(loaded.largest_seq, job.seq);
                if (!ids.insert(job.id).second && reason.empty()) reason = "more than one entry has the id " + job.id;
            }
            if (reason.empty()) return loaded;
        } else {
            reason = parsed.error();
        }
    } else {
        reason = text.error();
    }

    auto loaded = text ? salvage_journal(*text) : LoadedJournal{};
    auto aside = aside_path(journal_path);
    std::filesystem::rename(journal_path, aside, error);
    auto kept = std::to_string(loaded.jobs.size()) + " of its " + std::to_string(loaded.entries) + " entries were kept";
    if (error)
        report("the build journal " + setup::path_text(journal_path) + " could not be read whole (" + reason +
               ") and could not be set aside (" + error.message() + "); " + kept);
    else
        report("the build journal " + setup::path_text(journal_path) + " could not be read whole (" + reason +
               "); it was set aside as " + setup::path_text(aside) + " and " + kept);
    return loaded;
}

}  // namespace build
