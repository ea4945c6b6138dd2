#include "util/demo_files.hpp"

#include <cerrno>
#include <climits>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace util {
namespace {

namespace fs = std::filesystem;

DemoFileError refused(DemoRefusal refusal, int error = 0) {
    return {.refusal = refusal, .error = error};
}

DemoFileError from_errno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return refused(DemoRefusal::missing, error);
        case EXDEV:
        case ELOOP:  // a link where the lookup found none: put in place since
            return refused(DemoRefusal::outside);
        case EISDIR:
        case ENXIO:  // a socket
            return refused(DemoRefusal::not_a_file, error);
        default:
            return refused(DemoRefusal::unavailable, error);
    }
}

enum class Beneath { yes, no };

// openat2 from `folder`: below it, the kernel refuses any step out of it (a "..",
// an absolute link) with EXDEV, whatever was renamed since.
std::expected<Fd, int> open_below(int folder, fs::path const& name, std::uint64_t flags, std::uint64_t resolve,
                                  Beneath beneath = Beneath::yes) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS | resolve | (beneath == Beneath::yes ? RESOLVE_BENEATH : 0);
    for (int attempt = 0;; ++attempt) {
        auto fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0) return Fd(int(fd));
        // EAGAIN: a rename elsewhere raced the walk, and the kernel asks to try again.
        if (errno != EINTR && !(errno == EAGAIN && attempt < 8)) return std::unexpected(errno);
    }
}

// The path a descriptor was opened at, every link resolved, as the system knows it now.
std::expected<fs::path, int> descriptor_path(int descriptor) {
    auto link = "/proc/self/fd/" + std::to_string(descriptor);
    char target[PATH_MAX];
    auto length = ::readlink(link.c_str(), target, sizeof target);
    if (length < 0) return std::unexpected(errno);
    if (std::size_t(length) == sizeof target) return std::unexpected(ENAMETOOLONG);
    return fs::path(std::string(target, std::size_t(length)));
}

std::expected<DemoEntryKind, int> kind_of(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::unexpected(errno);
    if (S_ISREG(info.st_mode)) return DemoEntryKind::file;
    if (S_ISDIR(info.st_mode)) return DemoEntryKind::folder;
    return DemoEntryKind::other;
}

// Whether a name, as written, leads out of the folder before any link is followed.
bool leaves(fs::path const& name, fs::path const& folder) {
    auto normal = name.lexically_normal();
    if (normal.is_absolute()) return !lies_inside(normal, folder);
    return !normal.empty() && *normal.begin() == "..";
}

}  // namespace

bool lies_inside(fs::path const& path, fs::path const& folder) {
    auto inner = path.begin();
    for (auto const& piece : folder) {
        if (piece.empty()) continue;  // the empty name a trailing separator leaves
        if (inner == path.end() || *inner != piece) return false;
        ++inner;
    }
    return true;
}

std::string describe(DemoFileError const& error) {
    if (error.error != 0) return system_error_text(error.error);
    switch (error.refusal) {
        case DemoRefusal::outside:
            return "it is a link that leads outside the demo's folder";
        case DemoRefusal::not_a_file:
            return "it is not a regular file";
        case DemoRefusal::missing:
            return system_error_text(ENOENT);
        case DemoRefusal::unavailable:
            break;
    }
    return "it cannot be opened";
}

std::string describe_folder(DemoFileError const& error) {
    if (error.refusal == DemoRefusal::outside) return "it is a link that leads outside the website output folder";
    return describe(error);
}

std::expected<DemoFolder, DemoFileError> open_demo_folder(fs::path const& folder,
                                                          std::optional<fs::path> const& output_root) {
    std::string_view name = folder.native();
    // The system would stop reading the name at a NUL.
    if (name.find('\0') != std::string_view::npos) return std::unexpected(refused(DemoRefusal::unavailable, EINVAL));
    // A final separator or "." would make the system follow a link in the folder's place.
    while (name.size() > 1) {
        if (name.ends_with('/'))
            name.remove_suffix(1);
        else if (name.size() > 2 && name.ends_with("/."))
            name.remove_suffix(1);
        else
            break;
    }
    std::string const bare(name);
    Fd held(::open(bare.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool is_link = false;
    if (!held) {
        // ENOTDIR: a link in the folder's place (or a file, which the next open tells).
        if (errno != ENOTDIR) return std::unexpected(from_errno(errno));
        held.reset(::open(bare.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!held) return std::unexpected(from_errno(errno == ELOOP ? ENOENT : errno));
        is_link = true;
    }
    auto path = descriptor_path(held.get());
    if (!path) return std::unexpected(refused(DemoRefusal::unavailable, path.error()));
    if (is_link) {
        // Judged by where the held folder lies, so a link changed meanwhile decides nothing.
        std::error_code error;
        auto root = output_root ? fs::canonical(*output_root, error) : fs::path();
        if (!output_root || error || !lies_inside(*path, root)) return std::unexpected(refused(DemoRefusal::outside));
    }
    return DemoFolder{.fd = std::move(held), .path = std::move(*path)};
}

std::expected<DemoEntry, DemoFileError> find_demo_entry(DemoFolder const& folder, fs::path const& name) {
    if (name.native().find('\0') != std::string::npos) return std::unexpected(refused(DemoRefusal::missing, EINVAL));
    auto const given = name.empty() ? fs::path(".") : name;
    // With no link on the way, as in most built sites, the name is the entry's own.
    fs::path found_name = (fs::path(".") / given).lexically_normal();
    auto found = open_below(folder.fd.get(), given, O_PATH, RESOLVE_NO_SYMLINKS);
    if (!found && (found.error() == ELOOP || found.error() == EXDEV)) {
        // A link on the way, or a name that leaves the folder: the system follows it all,
        // and where it leads decides.
        auto resolved = open_below(folder.fd.get(), given, O_PATH, 0, Beneath::no);
        if (!resolved) {
            auto error = resolved.error();
            if (error == ELOOP) return std::unexpected(refused(DemoRefusal::missing, ELOOP));
            auto refusal = from_errno(error);
            // A name that leaves the folder on its way to nothing leaves it all the same.
            if (refusal.refusal == DemoRefusal::missing && leaves(given, folder.path))
                return std::unexpected(refused(DemoRefusal::outside));
            return std::unexpected(refusal);
        }
        auto root = descriptor_path(folder.fd.get());
        auto path = descriptor_path(resolved->get());
        if (!root || !path)
            return std::unexpected(refused(DemoRefusal::unavailable, root ? path.error() : root.error()));
        if (!lies_inside(*path, *root)) return std::unexpected(refused(DemoRefusal::outside));
        found_name = path->lexically_relative(*root);
        // Looked at again by its own name, so what is judged is what lies there now.
        found = open_below(folder.fd.get(), found_name, O_PATH, RESOLVE_NO_SYMLINKS);
    }
    if (!found) return std::unexpected(from_errno(found.error()));
    auto kind = kind_of(found->get());
    if (!kind) return std::unexpected(from_errno(kind.error()));
    return DemoEntry{.name = std::move(found_name), .kind = *kind};
}

std::expected<DemoFileHandle, DemoFileError> open_demo_file(DemoFolder const& folder, fs::path const& name) {
    for (int attempt = 0;; ++attempt) {
        auto entry = find_demo_entry(folder, name);
        if (!entry) return std::unexpected(entry.error());
        if (entry->kind == DemoEntryKind::folder) return std::unexpected(refused(DemoRefusal::not_a_file, EISDIR));
        // Only a file's bytes are read: opening a device could act on it.
        if (entry->kind != DemoEntryKind::file) return std::unexpected(refused(DemoRefusal::not_a_file));
        auto opened = open_below(folder.fd.get(), entry->name, O_RDONLY | O_NONBLOCK | O_NOCTTY, RESOLVE_NO_SYMLINKS);
        if (!opened) {
            // A link renamed into the way since the lookup: look again, a few times.
            if ((opened.error() == ELOOP || opened.error() == EXDEV) && attempt < 8) continue;
            return std::unexpected(from_errno(opened.error()));
        }
        struct stat info {};
        if (::fstat(opened->get(), &info) != 0) return std::unexpected(from_errno(errno));
        if (!S_ISREG(info.st_mode)) return std::unexpected(refused(DemoRefusal::not_a_file));
        return DemoFileHandle{
            .fd = std::move(*opened), .name = std::move(entry->name), .size = std::uint64_t(info.st_size)};
    }
}

}  // namespace util
