#include "setup/update_check.hpp"

#include "setup/app_data_root.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace setup {
namespace {

constexpr std::uint64_t day_seconds = 86'400;

std::optional<std::uint64_t> now_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

std::filesystem::path update_stamp_path(std::string_view tool) {
    return app_data_root() / "updates" / (std::string(tool) + "-last-check.txt");
}

bool stamp_is_due(std::string_view stamp, std::uint64_t now) {
    auto digits = trim(stamp);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return true;
    std::uint64_t last = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), last);
    if (error != std::errc() || end != digits.data() + digits.size()) return true;
    std::uint64_t elapsed = now > last ? now - last : 0;
    return elapsed >= day_seconds;
}

bool should_check_update(std::string_view tool) {
    if (!resolve_bin(tool)) return true;
    auto stamp = util::read_file(update_stamp_path(tool));
    if (!stamp) return true;
    auto now = now_seconds();
    if (!now) return false;
    return stamp_is_due(*stamp, *now);
}

void record_update_check(std::string_view tool) {
    auto path = update_stamp_path(tool);
    (void)util::create_directories(path.parent_path());
    (void)util::write_file_atomic(path, std::to_string(now_seconds().value_or(0)));
}

std::vector<std::string> unique_tool_names(std::vector<std::string> const& names) {
    std::vector<std::string> unique;
    for (auto const& name : names)
        if (std::ranges::find(unique, name) == unique.end()) unique.push_back(name);
    return unique;
}

}  // namespace setup
