#include "preview/held_folder.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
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

std::expected<util::Fd, int> open_beneath(int folder, fs::path const& name) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        auto fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0) return util::Fd(int(fd));
        // EAGAIN: a rename elsewhere raced the walk, and the kernel asks to try again.
        if (errno != EINTR && !(errno == EAGAIN && attempt < 8)) return std::unexpected(errno);
    }
}

}  // namespace preview
