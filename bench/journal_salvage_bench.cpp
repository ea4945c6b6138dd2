// How long start-up takes to salvage a damaged build journal, by kind of damage
// and size (50 KB to 1 MB): flat journals whose entries are cut short, deep
// nesting of objects and arrays (sound, broken at the core, never closed),
// braces inside strings, one huge string and stray closing braces. Each text
// ends with two sound entries; the figures are the best of three runs, with the
// time per KB so that growth out of step with the size shows, and the entries
// kept of the largest text. Prints its figures; asserts nothing.

#include "build_studio/job_info.hpp"
#include "build_studio/journal_file.hpp"
#include "util/json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

build::JobInfo job(std::uint64_t seq) {
    return build::JobInfo{.id = "job-" + std::to_string(seq),
                          .seq = seq,
                          .prospect_id = "prospect-" + std::to_string(seq),
                          .prospect_name = "Shop " + std::to_string(seq),
                          .status = "failed",
                          .exit_code = 1,
                          .error = "builder exited with status 1",
                          .provider = "claude",
                          .reasoning = "high",
                          .design_tier = "premium",
                          .output_root = "/home/me/Zandrel/Websites",
                          .session_id = std::nullopt,
                          .previous_demo_id = std::nullopt,
                          .attempts = 1};
}

// One entry as the journal's writer lays it out inside the array.
std::string entry(std::uint64_t seq, int indent) {
    auto text = build::to_json(job(seq)).dump(indent);
    if (indent < 0) return text;
    std::string indented = "  ";
    for (auto c : text) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
    return indented;
}

// The entry with the closing quote of its name lost.
std::string cut_short(std::uint64_t seq, int indent) {
    auto text = entry(seq, indent);
    text.erase(text.find("\"Shop ") + 6 + std::to_string(seq).size(), 1);
    return text;
}

std::string two_sound_entries(std::size_t first_seq) {
    return entry(first_seq, 2) + ",\n" + entry(first_seq + 1, 2) + "\n]\n";
}

std::string repeated(std::string const& pattern, std::size_t size) {
    std::string text;
    text.reserve(size + pattern.size());
    while (text.size() < size) text += pattern;
    return text;
}

// Entries one after the other, every other one cut short.
std::string flat(std::size_t size, int indent) {
    std::string text = "[\n";
    std::uint64_t seq = 0;
    while (text.size() < size) {
        ++seq;
        text += (seq % 2 ? cut_short(seq, indent) : entry(seq, indent)) + ",\n";
    }
    return text + two_sound_entries(seq + 1);
}

struct Kind {
    char const* name;
    std::function<std::string(std::size_t)> make;
};

std::vector<Kind> kinds() {
    auto nest = [](std::string const& open, std::string const& core, std::string const& close) {
        return [=](std::size_t size) {
            auto depth = size / (open.size() + close.size());
            return "[\n" + repeated(open, depth * open.size()) + core + repeated(close, depth * close.size()) + ",\n" +
                   two_sound_entries(1);
        };
    };
    return {
        {"flat, every other entry cut short", [](std::size_t size) { return flat(size, 2); }},
        {"flat on one line, every other entry cut short", [](std::size_t size) { return flat(size, -1); }},
        {"nested objects, sound", nest(R"({"a":)", "{}", "}")},
        {"nested objects, broken at the core", nest(R"({"a":)", "x", "}")},
        {"nested objects, never closed", nest(R"({"a":)", "", "")},
        {"nested arrays in an object, sound", nest(R"({"a":[)", "", "]}")},
        {"nested arrays, never closed", nest("[", "", "")},
        {"objects inside arrays, broken at the core", nest(R"([{"a":)", "x", "}]")},
        {"braces inside the name of an entry cut short",
         [](std::size_t size) {
             return "[\n  {\"id\": \"job-9\", \"seq\": 9, \"prospectName\": \"" + repeated(R"({\"a\": )", size) + "\n" +
                    two_sound_entries(1);
         }},
        {"raw braces and quotes inside a string",
         [](std::size_t size) {
             return "[\n  {\"id\": \"job-9\", \"prospectName\": \"x" + repeated(R"({"a":)", size) + "\n" +
                    two_sound_entries(1);
         }},
        {"one huge string, never ended",
         [](std::size_t size) {
             return "[\n  {\"id\": \"job-9\", \"prospectName\": \"" + std::string(size, 'x') + "\n" +
                    two_sound_entries(1);
         }},
        {"stray closing braces",
         [](std::size_t size) { return "[\n" + std::string(size, '}') + two_sound_entries(1); }},
        {"opening braces only", [](std::size_t size) { return "[\n" + std::string(size, '{') + two_sound_entries(1); }},
    };
}

}  // namespace

int main() {
    std::vector<std::size_t> const sizes = {50'000, 100'000, 200'000, 500'000, 1'000'000};
    std::printf("%-48s", "salvage, ms (us per KB)");
    for (auto size : sizes) std::printf("%20s", (std::to_string(size / 1000) + " KB").c_str());
    std::printf("   kept at 1 MB\n");
    for (auto const& kind : kinds()) {
        std::printf("%-48s", kind.name);
        std::size_t kept = 0;
        for (auto size : sizes) {
            auto text = kind.make(size);
            double best = 1e300;
            for (int run = 0; run < 3; ++run) {
                auto start = Clock::now();
                auto loaded = build::salvage_journal(text);
                best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                kept = loaded.jobs.size();
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.1f (%.1f)", best, best * 1000.0 / (double(text.size()) / 1000.0));
            std::printf("%20s", cell);
            std::fflush(stdout);
        }
        std::printf("   %zu\n", kept);
    }
}
