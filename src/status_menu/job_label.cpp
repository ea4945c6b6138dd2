#include "status_menu/status_menu.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace status_menu {
namespace {

constexpr std::size_t shown_whole_up_to = 36;
constexpr std::size_t kept_when_cut = 33;

// One code point of a UTF-8 text; a byte that starts no valid sequence is
// one code point of its own, shown as U+FFFD.
struct CodePoint {
    char32_t value;
    std::string_view bytes;
};

std::vector<CodePoint> code_points(std::string_view text) {
    std::vector<CodePoint> points;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            points.push_back({U'\uFFFD', "\xEF\xBF\xBD"});
            ++i;
            continue;
        }
        points.push_back({value, text.substr(i, length)});
        i += length;
    }
    return points;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string text_member(JobInfo const& job, char const* key) {
    if (!job.is_object()) return {};
    auto found = job.find(key);
    return found != job.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string status_word(std::string_view status) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> words{{
        {"queued", "Queued"},
        {"running", "Building"},
        {"succeeded", "Ready"},
        {"failed", "Failed"},
        {"stopped", "Stopped"},
        {"interrupted", "Paused"},
    }};
    for (auto const& [known, word] : words)
        if (known == status) return std::string(word);
    return "Job";
}

std::string display_name(std::string_view prospect_name) {
    auto points = code_points(prospect_name);
    auto first = std::find_if_not(points.begin(), points.end(), [](auto const& p) { return is_white_space(p.value); });
    auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), [](auto const& p) {
                    return is_white_space(p.value);
                }).base();
    std::size_t count = std::size_t(last - first);
    bool cut = count > shown_whole_up_to;
    if (cut) last = first + std::ptrdiff_t(kept_when_cut);
    std::string name;
    for (auto it = first; it != last; ++it) name += it->bytes;
    if (cut) name += "...";
    return name;
}

std::string job_label(JobInfo const& job) {
    return status_word(text_member(job, "status")) + " - " + display_name(text_member(job, "prospectName"));
}

bool is_active(JobInfo const& job) {
    auto status = text_member(job, "status");
    return status == "queued" || status == "running";
}

std::uint64_t seq_of(JobInfo const& job) {
    if (!job.is_object()) return 0;
    auto found = job.find("seq");
    return found != job.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

std::string tooltip_for(std::size_t active_jobs) {
    if (active_jobs == 0) return "Zandrel";
    return "Zandrel - " + std::to_string(active_jobs) + " active build job(s)";
}

}  // namespace status_menu
