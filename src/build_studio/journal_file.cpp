#include "build_studio/journal_file.hpp"

#include "setup/layout.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

#include <chrono>
#include <ctime>
#include <system_error>

namespace build {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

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

}  // namespace

std::vector<std::string_view> array_elements(std::string_view text) {
    std::vector<std::string_view> elements;
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return elements;
    ++at;
    std::size_t start = at;
    int depth = 0;
    bool in_string = false;
    auto close_element = [&](std::size_t end) {
        auto element = trimmed(text.substr(start, end - start));
        if (!element.empty()) elements.push_back(element);
        start = end + 1;
    };
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (in_string) {
            if (c == '\\') ++at;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {  // the array's own end
                close_element(at);
                return elements;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            close_element(at);
        }
    }
    close_element(text.size());  // a cut-off file: its last piece is tried as well
    return elements;
}

LoadedJournal salvage_journal(std::string_view text) {
    LoadedJournal loaded;
    for (auto element : array_elements(text)) {
        if (auto strict = util::parse_json_unique_keys(element)) {
            if (auto job = job_from_json(*strict)) {
                loaded.largest_seq = std::max(loaded.largest_seq, job->seq);
                loaded.jobs.push_back(std::move(*job));
                continue;
            }
        }
        // Not a job, but its seq stays taken: a new job must not reuse the id of one set aside.
        auto loose = util::parse_json(element);
        if (loose && loose->is_object() && loose->contains("seq") && (*loose)["seq"].is_number_unsigned())
            loaded.largest_seq = std::max(loaded.largest_seq, (*loose)["seq"].get<std::uint64_t>());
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
            for (auto const& job : loaded.jobs) loaded.largest_seq = std::max(loaded.largest_seq, job.seq);
            return loaded;
        }
        reason = parsed.error();
    } else {
        reason = text.error();
    }

    auto loaded = text ? salvage_journal(*text) : LoadedJournal{};
    auto entries = text ? array_elements(*text).size() : 0;
    auto aside = aside_path(journal_path);
    std::filesystem::rename(journal_path, aside, error);
    auto kept = std::to_string(loaded.jobs.size()) + " of its " + std::to_string(entries) + " entries were kept";
    if (error)
        report("the build journal " + setup::path_text(journal_path) + " could not be read whole (" + reason +
               ") and could not be set aside (" + error.message() + "); " + kept);
    else
        report("the build journal " + setup::path_text(journal_path) + " could not be read whole (" + reason +
               "); it was set aside as " + setup::path_text(aside) + " and " + kept);
    return loaded;
}

}  // namespace build
