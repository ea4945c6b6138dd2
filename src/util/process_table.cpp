#include "util/process_table.hpp"

#include "util/fd.hpp"
#include "util/files.hpp"

#include <charconv>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/syscall.h>
#include <unistd.h>

namespace util {
namespace {

// The blank-separated fields after the name; the name may hold anything but its last ')'.
std::vector<std::string_view> fields_after_name(std::string_view stat) {
    std::vector<std::string_view> fields;
    auto name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return fields;
    stat.remove_prefix(name_end + 1);
    while (!stat.empty()) {
        auto start = stat.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        stat.remove_prefix(start);
        auto end = stat.find_first_of(" \n");
        fields.push_back(stat.substr(0, end));
        stat.remove_prefix(end == std::string_view::npos ? stat.size() : end);
    }
    return fields;
}

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ProcessEntry> process_entry(pid_t pid) {
    auto text = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
    if (!text) return std::nullopt;
    // Field 3 (state) comes first after the name; 4 is the parent, 6 the session, 22 the start time.
    auto fields = fields_after_name(*text);
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    auto parent = number<pid_t>(fields[1]);
    auto session = number<pid_t>(fields[3]);
    auto start = number<std::uint64_t>(fields[19]);
    if (!parent || !session || !start) return std::nullopt;
    return ProcessEntry{.state = fields[0][0], .parent = *parent, .session = *session, .start_time = *start};
}

std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> members;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto pid = number<pid_t>(entry.path().filename().native());
        if (!pid) continue;
        auto found = process_entry(*pid);
        if (found && found->session == session && found->state != 'Z') members.push_back(*pid);
    }
    return members;
}

void kill_if_started_since(pid_t pid, std::uint64_t earliest) {
    Fd handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!handle) return;
    auto found = process_entry(pid);
    if (!found || found->start_time < earliest) return;
    ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0);
}

}  // namespace util
