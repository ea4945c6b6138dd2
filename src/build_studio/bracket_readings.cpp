#include "build_studio/bracket_readings.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace build {
namespace {

// The rules below are the JSON parser's own, so that a value read as sound here
// is one the parser takes, and the other way round.

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

bool is_digit(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The code unit of the "\uXXXX" escape at `at`.
std::optional<unsigned> code_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    auto digits = text.substr(at + 2, 4);
    auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), unit, 16);
    if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
    return unit;
}

// How far a value read: one past its end when it is sound, else where the reading stopped.
struct Extent {
    std::size_t end;
    bool sound;
};

// The string whose opening quote is at `at`. Only the known escapes are taken,
// a surrogate escape must be half of a pair, and a raw control character (the
// line break after a value cut off) ends the reading.
Extent string_extent(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size()) {
        auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') return {at + 1, true};
        if (c < 0x20) return {at, false};
        if (c != '\\') {
            ++at;
            continue;
        }
        if (at + 1 < text.size() && std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) {
            at += 2;
            continue;
        }
        auto unit = code_unit(text, at);
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return {at, false};
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            auto low = code_unit(text, at + 6);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return {at, false};
            at += 6;
        }
        at += 6;
    }
    return {at, false};
}

// The parser keeps an integer token in 64 bits when it fits and reads any other
// as a double, refusing one too large for that.
bool within_range(std::string_view token) {
    auto fits = [&](auto value) {
        auto [rest, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        return error == std::errc() && rest == token.data() + token.size();
    };
    if (token.find_first_of(".eE") == std::string_view::npos && (fits(std::int64_t()) || fits(std::uint64_t())))
        return true;
    return std::isfinite(std::strtod(std::string(token).c_str(), nullptr));
}

Extent number_extent(std::string_view text, std::size_t at) {
    auto const from = at;
    auto digits = [&] {
        auto from = at;
        while (is_digit(text, at)) ++at;
        return at > from;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (!digits())
        return {at, false};
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return {at, false};
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return {at, false};
    }
    // A number that runs to the end of the text may have lost digits there.
    return {at, at < text.size() && within_range(text.substr(from, at - from))};
}

// A number token that the parser keeps as an unsigned integer: digits only, within 64 bits.
std::optional<std::uint64_t> unsigned_integer(std::string_view token) {
    if (token.empty() || token[0] < '0' || token[0] > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [rest, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || rest != token.data() + token.size()) return std::nullopt;
    return value;
}

constexpr std::uint64_t sound = std::uint64_t(1) << 63;

// The value at `at`; a bracket there lies after the one being read, so its extent is known.
Extent value_extent(std::string_view text, std::vector<std::uint64_t> const& extents, std::size_t at) {
    auto literal = [&](std::string_view word) {
        if (text.substr(at, word.size()) != word) return Extent{at, false};
        return Extent{at + word.size(), true};
    };
    if (at >= text.size()) return {at, false};
    switch (text[at]) {
        case '"':
            return string_extent(text, at);
        case '{':
        case '[':
            return {std::size_t(extents[at] & ~sound), (extents[at] & sound) != 0};
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number_extent(text, at);
    }
}

}  // namespace

BracketReadings::BracketReadings(std::string_view text) : text_(text), extents_(text.size(), 0) {
    for (auto bracket = text.size(); bracket-- > 0;) {
        if (text[bracket] != '{' && text[bracket] != '[') continue;
        auto reading = of(bracket);
        extents_[bracket] = reading.end | (reading.sound ? sound : 0);
    }
}

BracketReadings::Reading BracketReadings::of(std::size_t open) const {
    Reading reading;
    bool const object = text_[open] == '{';
    char const closing = object ? '}' : ']';
    auto at = skip_space(text_, open + 1);
    auto stop = [&](std::size_t where) {
        reading.end = where;
        return reading;
    };
    auto close = [&] {
        reading.sound = true;
        return stop(at + 1);
    };
    if (at < text_.size() && text_[at] == closing) return close();
    while (true) {
        std::string_view key;
        if (object) {
            if (at >= text_.size() || text_[at] != '"') return stop(at);
            auto key_extent = string_extent(text_, at);
            if (!key_extent.sound) return stop(key_extent.end);
            key = text_.substr(at + 1, key_extent.end - at - 2);
            at = skip_space(text_, key_extent.end);
            if (at >= text_.size() || text_[at] != ':') return stop(at);
            reading.opens_with_member = true;
            at = skip_space(text_, at + 1);
        }
        auto value = value_extent(text_, extents_, at);
        if (!value.sound) return stop(value.end);
        if (key == "seq")
            if (auto seq = unsigned_integer(text_.substr(at, value.end - at))) reading.seq = *seq;
        if (key == "id" && text_[at] == '"') reading.id = text_.substr(at + 1, value.end - at - 2);
        at = skip_space(text_, value.end);
        if (at < text_.size() && text_[at] == closing) return close();
        if (at >= text_.size() || text_[at] != ',') return stop(at);
        at = skip_space(text_, at + 1);
    }
}

}  // namespace build
