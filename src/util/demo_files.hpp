#pragma once

#include "util/fd.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace util {

// The one rule for a demo's files, kept by every path that reaches them (the
// preview server, the demo commands, the job's check of a build): a link,
// relative or absolute, is followed when where it leads lies inside the demo's
// folder, and one that leads out of it is refused. The folder itself may be a
// link only where it resolves inside the website output folder. Nothing here
// waits on what a builder left in the folder (a pipe, a socket, a device).
// Any thread.

// Whether `path` is `folder` or lies inside it, comparing whole components.
[[nodiscard]] bool lies_inside(std::filesystem::path const& path, std::filesystem::path const& folder);

enum class DemoRefusal {
    missing,      // nothing by that name
    outside,      // a link leads out of the demo's folder; for the folder itself, out of the website output folder
    not_a_file,   // a folder, pipe, socket or device where a file's bytes were wanted
    unavailable,  // there, but the system would not open it now (too many open files, no permission)
};

struct DemoFileError {
    DemoRefusal refusal = DemoRefusal::missing;
    int error = 0;  // the errno value behind it; 0 when the rule refused
};

// A refusal in words, for a message: the system's text, or what the rule
// refused; of a file in the folder, and of the folder itself.
[[nodiscard]] std::string describe(DemoFileError const& error);
[[nodiscard]] std::string describe_folder(DemoFileError const& error);

// A demo's folder, held open, so that its files are looked up in the folder that
// was checked, whatever is renamed meanwhile.
struct DemoFolder {
    Fd fd;
    std::filesystem::path path;  // where it lay when opened, every link resolved
};

// Opens a demo's folder. Links on the way to it are followed; a link in its own
// place (whatever separators or "." pieces end the name) only when it resolves
// inside `output_root`, and never without one.
[[nodiscard]] std::expected<DemoFolder, DemoFileError> open_demo_folder(
    std::filesystem::path const& folder, std::optional<std::filesystem::path> const& output_root);

enum class DemoEntryKind { file, folder, other };

// What a name in a demo's folder is, its links followed by the rule.
struct DemoEntry {
    std::filesystem::path name;  // inside the folder, links resolved, no ".."; "." for the folder itself
    DemoEntryKind kind = DemoEntryKind::other;
};

// `name` is relative to the folder, or an absolute path that leads inside it.
[[nodiscard]] std::expected<DemoEntry, DemoFileError> find_demo_entry(DemoFolder const& folder,
                                                                      std::filesystem::path const& name);

// A regular file of a demo, open for reading.
struct DemoFileHandle {
    Fd fd;
    std::filesystem::path name;  // as find_demo_entry gives it
    std::uint64_t size = 0;
};

// Opens the file that `name` finds, without waiting, and checks on the descriptor
// that it is a regular file. The open itself is made below the held folder and
// follows no link, so a link put in place since the lookup reaches nothing
// outside: the lookup is then made again.
[[nodiscard]] std::expected<DemoFileHandle, DemoFileError> open_demo_file(DemoFolder const& folder,
                                                                          std::filesystem::path const& name);

}  // namespace util
