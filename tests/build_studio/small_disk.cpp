/*
 * Gives tests a tmpfs they can fill, empty or turn read-only, and a capture of what the process
 * writes to standard error. A static initializer moves the process into its own mount namespace,
 * and its stored result decides whether mount() tries at all. fill() and make_room() find the same
 * filler file by its fixed name. The capture points descriptor 2 at a file and restores the old
 * one on destruction, so nested captures must end in reverse order.
 */
#include "small_disk.hpp"

#include "util/files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace build_test {
namespace {

namespace fs = std::filesystem;

// Before any thread starts, so that every thread of the process is in it. Mounts in
// it must not reach the namespace it came from: they are made private first.
bool enter_mount_namespace() {
    // Needs the right to administer mounts; without it mount() returns null instead of mounting
    // where others would see it.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool const own_mount_namespace = enter_mount_namespace();

fs::path filler(fs::path const& folder) {
    return folder / "filler";
}

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::mount(fs::path folder, std::size_t bytes) {
    if (!own_mount_namespace) return nullptr;
    fs::create_directories(folder);
    auto options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
    return std::unique_ptr<SmallDisk>(new SmallDisk(std::move(folder)));
}

SmallDisk::~SmallDisk() {
    ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    int fd = ::open(filler(folder_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open the filler file");
    std::string const block(4096, 'x');
    while (true) {
        auto written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno == EINTR) continue;
        // A short write does not end the loop: the next write takes what is left or fails, so the
        // last partial block is used too.
        if (written <= 0) break;  // no space left
    }
    ::close(fd);
}

void SmallDisk::make_room() {
    ::unlink(filler(folder_).c_str());
}

void SmallDisk::set_read_only(bool read_only) {
    // A remount changes the flags of the existing mount, so the files on it stay.
    auto flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    if (::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) != 0)
        throw std::runtime_error("cannot remount " + folder_.string());
}

CapturedStandardError::CapturedStandardError()
    : file_(fs::temp_directory_path() / ("zandrel-stderr-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    // Text already buffered belongs to the old destination, so it is flushed before the switch.
    std::fflush(stderr);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot capture standard error");
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

CapturedStandardError::~CapturedStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::unlink(file_.c_str());
}

std::string CapturedStandardError::text() const {
    std::fflush(stderr);
    return util::read_file(file_).value_or("");
}

}  // namespace build_test
