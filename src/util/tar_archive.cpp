/*
 * Vets a tar archive before and after the external unpacker writes its files. unpack_checked
 * drives the sequence: check_archive lists the archive, parse_listing_line turns each line into an
 * ArchiveMember, check_members judges the list in archive order, and only then are files written,
 * after which check_unpacked_links walks the result on disk. Listing and unpacking both go through
 * run_tar and take the decompressor from the same file name. No state is kept between calls, and
 * the first failure ends the sequence and is returned.
 */
#include "util/tar_archive.hpp"

#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace util {
namespace {

// Handed over anew by each run_tar call, so listing and unpacking each get the full limit instead
// of sharing it.
constexpr auto unpack_limit = std::chrono::minutes(30);

// Reads a C-quoted string starting at `text[0] == '"'`; returns it and the rest.
Result<std::pair<std::string, std::string_view>> read_quoted(std::string_view text) {
    if (!text.starts_with('"')) return std::unexpected("expected a quoted name");
    std::string out;
    std::size_t i = 1;
    while (i < text.size()) {
        char c = text[i++];
        // The rest starts just after the closing quote, which lets parse_listing_line go on to
        // look for a link target there.
        if (c == '"') return std::pair{out, text.substr(i)};
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the very last character leaves the loop and ends in the unterminated
        // error.
        if (i >= text.size()) break;
        char e = text[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '?':
                out += '?';
                break;
            default:
                // An octal escape takes up to three digits and stops early at anything else.
                // "\303" runs 3, 3*8+0=24, 24*8+3=195, the byte 0xC3; "\18" gives the byte 1
                // followed by a plain "8".
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int digits = 1; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits)
                        value = value * 8 + (text[i++] - '0');
                    out += static_cast<char>(value);
                } else {
                    // An escaped quote or backslash lands here: the backslash is dropped and the
                    // character kept.
                    out += e;
                }
        }
    }
    return std::unexpected("unterminated quoted name");
}

// The components of a slash-separated path, without empty ones and ".".
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into `path` and valid only while its text lives. "./a//b/" gives "a" and
    // "b"; ".." is kept for the callers to judge.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Rebuilds the first `count` parts in one plain spelling, so that "./a//b" and "a/b" compare equal
// in the set of links.
std::string joined(std::vector<std::string_view> const& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + std::string(parts[i]);
    return out;
}

// What the unpacker said last, for its error: the last line that holds more than blanks.
std::optional<std::string> last_words(std::string_view output) {
    while (!output.empty()) {
        // Each round cuts the last line off the end. For "x\n" the first round finds the newline
        // at 1, gets an empty line and leaves "x", which the second round returns.
        auto start = output.find_last_of('\n', output.size() - 1);
        auto line = output.substr(start == std::string_view::npos ? 0 : start + 1);
        output = output.substr(0, start == std::string_view::npos ? 0 : start);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (!line.empty()) return std::string(line);
    }
    return std::nullopt;
}

// Runs the unpacker in `folder` and gives its standard output; a failure reads `lead`
// followed by the unpacker's last words.
Result<std::string> run_tar(std::vector<std::string> args, std::filesystem::path const& folder, std::string_view lead) {
    SpawnOptions options;
    options.program = std::string(tar_program);
    options.args = std::move(args);
    options.folder = folder;
    options.environment = environment_snapshot();
    // LC_ALL overrides the other locale variables, so the listing and the messages keep one form
    // whatever the user's language.
    options.environment.insert_or_assign("LC_ALL", "C");
    auto result = run_captured(std::move(options), unpack_limit);
    if (!result) return std::unexpected(std::string(lead) + result.error());
    if (!result->status.success()) {
        // Standard error is appended last, so its final line wins over anything on standard
        // output. When both are blank, the exit status is described instead.
        auto line = last_words(sanitize_utf8(result->standard_output + result->standard_error));
        return std::unexpected(std::string(lead) + line.value_or(result->status.describe()));
    }
    return std::move(result->standard_output);
}

// Member names can hold arbitrary bytes, hence the clean-up before the name enters a message.
Status refuse(ArchiveMember const& member, std::string_view reason) {
    return std::unexpected("refused archive member " + sanitize_utf8(member.name) + ": " + std::string(reason));
}

// Whole components are compared: "a/../b" counts, "a..b" does not.
bool has_parent_step(std::string_view path) {
    return std::ranges::count(components(path), "..") > 0;
}

}  // namespace

// Case matters here: "x.TAR.ZST" is taken for gzip.
Compression compression_of(std::filesystem::path const& archive) {
    auto const name = archive.filename().string();
    return name.ends_with(".tar.zst") || name.ends_with(".tzst") ? Compression::zstd : Compression::gzip;
}

std::string decompress_argument(Compression compression) {
    return compression == Compression::zstd ? "--use-compress-program=" + std::string(zstd_program) : "-z";
}

Result<ArchiveMember> parse_listing_line(std::string_view line) {
    if (line.empty()) return std::unexpected("empty archive listing line");
    // The columns before the name hold no quote, since check_archive asks for numeric owners, so
    // the first quote opens the name.
    auto quote = line.find('"');
    if (quote == std::string_view::npos) return std::unexpected("unreadable archive listing line");
    ArchiveMember member;
    member.type = line.front();
    auto name = read_quoted(line.substr(quote));
    if (!name) return std::unexpected(name.error());
    member.name = std::move(name->first);
    std::string_view rest = name->second;
    // The words between name and target differ for symbolic and hard links, so they are skipped by
    // searching for the next quote.
    if (member.type == 'l' || member.type == 'h') {
        auto target_quote = rest.find('"');
        if (target_quote == std::string_view::npos) return std::unexpected("archive link without a target");
        auto target = read_quoted(rest.substr(target_quote));
        if (!target) return std::unexpected(target.error());
        member.link_target = std::move(target->first);
    }
    return member;
}

Status check_members(std::vector<ArchiveMember> const& members) {
    // Symbolic links seen so far, in the spelling of joined. Members are judged in archive order,
    // so a link affects the members listed after it.
    std::set<std::string> links;
    for (auto const& member : members) {
        if (member.type != '-' && member.type != 'd' && member.type != 'l' && member.type != 'h')
            return refuse(member, "unsupported member type");
        if (member.name.starts_with('/')) return refuse(member, "absolute path");
        if (has_parent_step(member.name)) return refuse(member, "path leads outside the archive");
        auto parts = components(member.name);
        // Tests the folders above the member, not the member itself: for "a/b/c" these are "a" and
        // "a/b".
        for (std::size_t count = 1; count < parts.size(); ++count)
            if (links.contains(joined(parts, count))) return refuse(member, "path goes through a link");
        // A hard link's target is named from the archive's root, not from the link's folder, so
        // ".." is refused outright instead of being counted.
        if (member.type == 'h') {
            if (member.link_target.starts_with('/') || has_parent_step(member.link_target))
                return refuse(member, "link leads outside the archive");
        }
        if (member.type == 'l') {
            if (member.link_target.starts_with('/')) return refuse(member, "link leads outside the archive");
            // Resolved from the link's own folder, the target must stay at or below the root.
            long depth = static_cast<long>(parts.size()) - 1;
            // Checked after every step, so a target may not leave the root even briefly. For the
            // link "a/b/c" the depth starts at 2: "../../x" goes 1, 0, 1 and passes, while
            // "../../../x" reaches -1 and is refused.
            for (auto part : components(member.link_target)) {
                depth += part == ".." ? -1 : 1;
                if (depth < 0) return refuse(member, "link leads outside the archive");
            }
            links.insert(joined(parts, parts.size()));
        }
    }
    return {};
}

Status check_archive(std::filesystem::path const& archive) {
    // C quoting writes a newline inside a name as an escape, which makes it sound to split the
    // output at newlines. --absolute-names asks for names with their leading "/", so that
    // check_members can see it.
    auto listed = run_tar({"--list", "--verbose", "--numeric-owner", "--quoting-style=c", "--absolute-names",
                           decompress_argument(compression_of(archive)), "-f", archive.string()},
                          archive.parent_path(), "failed to read archive: ");
    if (!listed) return std::unexpected(listed.error());
    std::vector<ArchiveMember> members;
    std::string_view text = *listed;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty()) {
            auto member = parse_listing_line(line);
            // One unreadable line fails the whole archive, because its member could not be judged.
            if (!member) return std::unexpected("failed to read archive: " + member.error());
            members.push_back(std::move(*member));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return check_members(members);
}

Status check_unpacked_links(std::filesystem::path const& root) {
    std::error_code error;
    // Resolved paths are compared with this base, so links in the path of `root` itself must be
    // resolved first.
    auto base = std::filesystem::canonical(root, error);
    if (error) return std::unexpected("failed to check unpacked archive: " + error.message());
    auto inside = [&](std::filesystem::path const& path) {
        // With the base "/r", "/r/a" becomes "a" and is inside, "/x" becomes "../x" and is
        // outside, and the base itself becomes "." and is inside.
        auto relative = path.lexically_relative(base);
        return !relative.empty() && *relative.begin() != "..";
    };
    // By default the iterator does not descend into folders reached through symbolic links, so the
    // walk keeps to the tree.
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_symlink(error)) continue;
        auto resolved = std::filesystem::weakly_canonical(entry->path(), error);
        if (error || !inside(resolved))
            return std::unexpected("refused archive member " +
                                   sanitize_utf8(entry->path().lexically_relative(base).string()) +
                                   ": link leads outside the archive");
    }
    // An error in opening or advancing the iterator ends the loop and is reported here, so a walk
    // cut short does not pass.
    if (error) return std::unexpected("failed to check unpacked archive: " + error.message());
    return {};
}

Status unpack_checked(std::filesystem::path const& archive, std::filesystem::path const& folder) {
    if (auto checked = check_archive(archive); !checked) return checked;
    // Run as root, the unpacker would by default restore the stored owners; --no-same-owner turns
    // that off.
    if (auto unpacked = run_tar({"--no-same-owner", decompress_argument(compression_of(archive)), "-xf",
                                 archive.string(), "-C", folder.string()},
                                folder, "failed to unpack archive: ");
        !unpacked)
        return std::unexpected(unpacked.error());
    // A failure here comes after the files were written, and they stay in `folder` for the caller
    // to deal with.
    return check_unpacked_links(folder);
}

}  // namespace util
