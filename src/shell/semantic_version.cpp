#include "shell/semantic_version.hpp"

#include <charconv>
#include <string>

namespace shell {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view part) {
    if (!is_digits(text)) return std::unexpected(std::string(part) + " version is not a number");
    if (text.size() > 1 && text.front() == '0')
        return std::unexpected(std::string(part) + " version number has a leading zero");
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::unexpected(std::string(part) + " version number is too large");
    return value;
}

// Pre-release identifiers that are all digits are compared as numbers, so
// they must not carry leading zeros; build metadata has no such rule.
enum class Section { pre_release, build };

Status check_identifiers(std::string_view text, Section section) {
    std::string_view const name = section == Section::pre_release ? "pre-release" : "build metadata";
    std::size_t start = 0;
    for (;;) {
        std::size_t const dot = text.find('.', start);
        std::string_view const identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (identifier.empty()) return std::unexpected("empty " + std::string(name) + " identifier");
        for (char c : identifier)
            if (!is_identifier_char(c))
                return std::unexpected("unexpected character '" + std::string(1, c) + "' in " + std::string(name));
        if (section == Section::pre_release && is_digits(identifier) && identifier.size() > 1 &&
            identifier.front() == '0')
            return std::unexpected("pre-release identifier " + std::string(identifier) + " has a leading zero");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

Result<SemanticVersion> parse_parts(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("empty version"));
    SemanticVersion version;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view const build = rest.substr(plus + 1);
        if (auto checked = check_identifiers(build, Section::build); !checked) return std::unexpected(checked.error());
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        std::string_view const pre_release = rest.substr(dash + 1);
        if (auto checked = check_identifiers(pre_release, Section::pre_release); !checked)
            return std::unexpected(checked.error());
        version.pre_release = std::string(pre_release);
        rest = rest.substr(0, dash);
    }

    std::size_t const first = rest.find('.');
    std::size_t const second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos)
        return std::unexpected(std::string("expected major.minor.patch"));
    auto major = parse_number(rest.substr(0, first), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(rest.substr(first + 1, second - first - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(rest.substr(second + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto parsed = parse_parts(text);
    if (!parsed) return std::unexpected("invalid semantic version \"" + std::string(text) + "\": " + parsed.error());
    return parsed;
}

namespace {

// One dot-separated identifier against another, as the pre-release order wants them.
std::strong_ordering compare_identifiers(std::string_view left, std::string_view right) {
    bool const left_numeric = is_digits(left);
    bool const right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // No leading zeros, so the longer number is the greater one.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

std::strong_ordering compare_pre_releases(std::string_view left, std::string_view right) {
    // No pre-release part ranks above any.
    if (left.empty() || right.empty()) return left.empty() <=> right.empty();
    for (;;) {
        auto const left_dot = left.find('.');
        auto const right_dot = right.find('.');
        if (auto order = compare_identifiers(left.substr(0, left_dot), right.substr(0, right_dot)); order != 0)
            return order;
        if (left_dot == std::string_view::npos || right_dot == std::string_view::npos)
            return (left_dot != std::string_view::npos) <=> (right_dot != std::string_view::npos);
        left.remove_prefix(left_dot + 1);
        right.remove_prefix(right_dot + 1);
    }
}

}  // namespace

std::strong_ordering compare_versions(SemanticVersion const& left, SemanticVersion const& right) {
    if (auto order = left.major <=> right.major; order != 0) return order;
    if (auto order = left.minor <=> right.minor; order != 0) return order;
    if (auto order = left.patch <=> right.patch; order != 0) return order;
    if (auto order = compare_pre_releases(left.pre_release, right.pre_release); order != 0) return order;
    return left.build.compare(right.build) <=> 0;
}

}  // namespace shell
