#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// The archive unpacker, always by absolute path.
inline constexpr std::string_view tar_program = "/usr/bin/tar";
// The unpacker's decompressor for zstd archives, by absolute path too.
inline constexpr std::string_view zstd_program = "/usr/bin/zstd";

// The compression of a tar archive, told by its file name: ".tar.zst" and ".tzst" are
// zstd, everything else gzip.
enum class Compression { gzip, zstd };
[[nodiscard]] Compression compression_of(std::filesystem::path const& archive);
// The unpacker's argument that reads that compression ("-z", or zstd by its path).
[[nodiscard]] std::string decompress_argument(Compression compression);

// One member of an archive as "tar --list --verbose" shows it.
struct ArchiveMember {
    char type = '-';  // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link, others refused
    std::string name;
    std::string link_target;  // for 'l' and 'h'
};

// Reads one line of `tar -tv --quoting-style=c` output.
[[nodiscard]] Result<ArchiveMember> parse_listing_line(std::string_view line);

// Refuses a member list that could write outside the folder it is unpacked into:
// absolute names, ".." in a name, links that lead outside, members reached through a
// link, devices and pipes. The message names the member.
[[nodiscard]] Status check_members(std::vector<ArchiveMember> const& members);

// Lists a gzip or zstd archive (compression_of) with the unpacker and checks its
// members (as above).
[[nodiscard]] Status check_archive(std::filesystem::path const& archive);

// After unpacking: every symbolic link under `root`, followed to its end, stays inside.
[[nodiscard]] Status check_unpacked_links(std::filesystem::path const& root);

// Checks a gzip or zstd archive (check_archive), unpacks it into the existing `folder`
// without the archive's owners, and checks the links it made (check_unpacked_links).
// The unpacker's failure reads "failed to unpack archive: " + its last words.
[[nodiscard]] Status unpack_checked(std::filesystem::path const& archive, std::filesystem::path const& folder);

}  // namespace util
