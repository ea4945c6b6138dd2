#include "build_studio/journal_file.hpp"

#include "build_studio/bracket_readings.hpp"
#include "setup/layout.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"

#include <chrono>
#include <ctime>
#include <set>
#include <system_error>
#include <unordered_map>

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

std::optional<std::uint64_t> seq_member(util::Json const& value) {
    if (!value.is_object()) return std::nullopt;
    auto seq = value.find("seq");
    if (seq == value.end() || !seq->is_number_unsigned()) return std::nullopt;
    return seq->get<std::uint64_t>();
}

// The seq that an entry's id "job-N" names.
std::optional<std::uint64_t> id_member_seq(util::Json const& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    return seq_of_job_id(id->get_ref<std::string const&>());
}

}  // namespace

LoadedJournal salvage_journal(std::string_view raw) {
    // A stray byte costs its character, not the entry around it.
    auto repaired = util::sanitize_utf8(raw);
    std::string_view text = repaired;
    LoadedJournal loaded;
    auto take_seq = [&](std::optional<std::uint64_t> seq) {
        // A new job must not reuse the id of one set aside, read or not.
        if (seq) loaded.largest_seq = std::max(loaded.largest_seq, *seq);
    };
    BracketReadings readings(text);
    std::vector<JobInfo> found;
    // How far the objects that did not read reach, with the values nested in them:
    // what lies inside one of them belongs to it and is not an entry of its own.
    std::size_t damaged_up_to = 0;
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open)) {
        auto reading = readings.of(open);
        // Every entry opens with a member. A brace inside one of the writer's
        // strings does not: the writer escapes every quote inside a string, so what
        // follows such a brace never reads as a key and a colon, and the braces in
        // the strings of a damaged entry are not taken for entries.
        auto an_entry = reading.opens_with_member && open >= damaged_up_to;
        if (!reading.sound) {
            // A piece of an entry, cut off or damaged before its seq or id could be read,
            // still came after the entries before it, which the writer puts in seq order:
            // its seq is larger than theirs. A brace at the end of the text begins one.
            if (an_entry || (reading.end == text.size() && open >= damaged_up_to)) take_seq(loaded.largest_seq + 1);
            loaded.entries += an_entry;
            damaged_up_to = std::max(damaged_up_to, reading.end);
            take_seq(reading.seq);
            take_seq(seq_of_job_id(reading.id));
            ++open;  // an entry may still begin inside what did not read
            continue;
        }
        auto element = text.substr(open, reading.end - open);
        auto parsed = util::parse_json_unique_keys(element);
        std::optional<JobInfo> job;
        if (parsed)
            if (auto read = job_from_json(*parsed)) job = std::move(*read);
        loaded.entries += job || an_entry;
        if (job) found.push_back(std::move(*job));
        if (!parsed) parsed = util::parse_json(element);
        if (parsed) {
            take_seq(seq_member(*parsed));
            take_seq(id_member_seq(*parsed));
        }
        // Sound JSON, job or not, is taken whole: what is nested in it is not an entry.
        open = reading.end;
    }
    // Of two entries with one id the later is kept, as the job table keeps it.
    std::unordered_map<std::string, std::size_t> last_of_id;
    for (std::size_t index = 0; index < found.size(); ++index) last_of_id[found[index].id] = index;
    for (std::size_t index = 0; index < found.size(); ++index)
        if (last_of_id[found[index].id] == index) loaded.jobs.push_back(std::move(found[index]));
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
