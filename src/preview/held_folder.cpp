#include "preview/held_folder.hpp"

#include "preview/demo_lookup.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace preview {

namespace fs = std::filesystem;

std::expected<util::Fd, int> open_demo_folder(fs::path const& folder) {
    std::string_view name = folder.native();
    // The system would stop reading the name at a NUL.
    if (name.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
    // A final separator or "." would make the system follow a link in the folder's place.
    while (name.size() > 1) {
        if (name.ends_with('/'))
            name.remove_suffix(1);
        else if (name.size() > 2 && name.ends_with("/."))
            name.remove_suffix(1);
        else
            break;
    }
    util::Fd fd(::open(std::string(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

namespace {

std::expected<util::Fd, int> open_below(int folder, fs::path const& name, std::uint64_t flags,
                                        std::uint64_t resolve = 0) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | resolve;
    for (int attempt = 0;; ++attempt) {
        auto fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0) return util::Fd(int(fd));
        // EAGAIN: a rename elsewhere raced the walk, and the kernel asks to try again.
        if (errno != EINTR && !(errno == EAGAIN && attempt < 8)) return std::unexpected(errno);
    }
}

// The path a descriptor was opened at, with every link resolved, as the system knows it now.
std::expected<fs::path, int> descriptor_path(int descriptor) {
    auto link = "/proc/self/fd/" + std::to_string(descriptor);
    char target[PATH_MAX];
    auto length = ::readlink(link.c_str(), target, sizeof target);
    if (length < 0) return std::unexpected(errno);
    if (std::size_t(length) == sizeof target) return std::unexpected(ENAMETOOLONG);
    return fs::path(std::string(target, std::size_t(length)));
}

std::expected<bool, int> is_folder(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::unexpected(errno);
    return S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<util::Fd, int> open_beneath(int folder, fs::path const& name) {
    return open_below(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

std::expected<FoundBeneath, int> find_beneath(int folder, fs::path const& name) {
    // With no link on the way, as in a built site, the name is the file's own.
    auto found = open_below(folder, name, O_PATH, RESOLVE_NO_SYMLINKS);
    bool through_links = !found && found.error() == ELOOP;
    if (through_links) found = open_below(folder, name, O_PATH);
    if (!found) return std::unexpected(found.error());
    auto folder_here = is_folder(found->get());
    if (!folder_here) return std::unexpected(folder_here.error());
    if (!through_links) return FoundBeneath{.name = name.lexically_normal(), .is_folder = *folder_here};
    auto root = descriptor_path(folder);
    auto path = descriptor_path(found->get());
    if (!root || !path) return std::unexpected(root ? path.error() : root.error());
    // The walk stayed below the folder; one renamed meanwhile shows a path elsewhere.
    if (!lies_inside(*path, *root)) return std::unexpected(EXDEV);
    return FoundBeneath{.name = path->lexically_relative(*root), .is_folder = *folder_here};
}

}  // namespace preview
