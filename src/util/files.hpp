#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace util {

// Errors read "failed to <operation> <path>: <system text>".

[[nodiscard]] Result<std::string> read_file(std::filesystem::path const& path);

// Creates or truncates `path` in place (mode 0644 before the umask).
[[nodiscard]] Status write_file(std::filesystem::path const& path, std::string_view contents);

// Replaces `path` as one step: the bytes go to a temporary sibling in the same folder,
// are flushed to disk, and the sibling is renamed over `path`; the folder is flushed too.
// A crash or failure leaves either the old file or the new one, never a mix, and
// removes the temporary file on failure. The folder must exist.
[[nodiscard]] Status write_file_atomic(std::filesystem::path const& path, std::string_view contents);

// Like `mkdir -p`: existing folders are fine, a file in the way is an error.
[[nodiscard]] Status create_directories(std::filesystem::path const& path);

// Removes a file or a whole tree; a missing path is not an error. Links are removed,
// never followed. Returns the number of entries removed.
[[nodiscard]] Result<std::uintmax_t> remove_all(std::filesystem::path const& path);

// Puts `staged` in the place of `final_folder` so that a failure never leaves the place empty:
// the old folder is moved aside to a hidden sibling, the new one moved in (on failure
// the old one comes back), and only then is the old one deleted. Both must be on one
// file system. Errors are the file system's text.
[[nodiscard]] Status replace_folder(std::filesystem::path const& staged, std::filesystem::path const& final_folder);

// Writes `value` with dump_pretty (two-space indentation, one final newline) through
// write_file_atomic.
[[nodiscard]] Status write_json_pretty(std::filesystem::path const& path, Json const& value);

}  // namespace util
