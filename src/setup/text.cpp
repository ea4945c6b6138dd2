#include "setup/text.hpp"

#include "util/line_reader.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cstdint>

namespace setup {
namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (auto width = white_space_length(text)) text.remove_prefix(width);
    for (;;) {
        if (!text.empty() && is_ascii_space(text.back())) {
            text.remove_suffix(1);
        } else if (text.size() >= 2 && white_space_length(text.substr(text.size() - 2)) == 2) {
            text.remove_suffix(2);
        } else if (text.size() >= 3 && white_space_length(text.substr(text.size() - 3)) == 3) {
            text.remove_suffix(3);
        } else {
            return text;
        }
    }
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
    return lower_ascii(text).find(lower_ascii(needle)) != std::string::npos;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::size_t white_space_length(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    if (is_ascii_space(text[0])) return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (text.size() >= 3) {
        std::uint32_t code = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if ((byte(0) & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80) {
            if (code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
                code == 0x202F || code == 0x205F || code == 0x3000)
                return 3;
        }
    }
    return 0;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        if (auto width = white_space_length(text.substr(i)); width > 0) {
            if (i > start) words.push_back(text.substr(start, i - start));
            i += width;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

std::string_view strip_leading_v(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    return text;
}

std::optional<std::string> version_variable(std::string_view name) {
    auto value = util::env_var(name);
    if (!value || util::sanitize_utf8(*value) != *value) return std::nullopt;
    auto version = strip_leading_v(trim(*value));
    if (version.empty()) return std::nullopt;
    return std::string(version);
}

}  // namespace setup
