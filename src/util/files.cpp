/*
 * Reads, writes, swaps and removes files and folders, and reports file system failures as returned
 * texts that name the path. A plain write goes straight into the target, while an atomic one fills
 * a randomly named sibling and renames it over the target once the bytes are flushed. Swapping a
 * folder works in the same spirit with two renames, so the old folder can be put back when the
 * second one fails.
 */
#include "util/files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/crypto.hpp"
#include "util/fd.hpp"

namespace util {

namespace {

std::string failure(std::string_view operation, std::filesystem::path const& path, std::string const& cause) {
    return "failed to " + std::string(operation) + " " + path.string() + ": " + cause;
}

// One write may take only part of the data: if 4 of 10 bytes go out, the view shrinks to the other
// 6 and the loop goes on. Empty contents never reach the system call.
Status write_everything(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A name no other writer picks: the target's name, a dot, random hex, ".tmp".
Result<std::filesystem::path> temporary_sibling(std::filesystem::path const& path) {
    auto noise = random_bytes(8);
    if (!noise) return std::unexpected(noise.error());
    std::filesystem::path sibling = path;
    sibling.replace_filename("." + path.filename().string() + "." + hex_encode(*noise) + ".tmp");
    return sibling;
}

}  // namespace

Result<std::string> read_file(std::filesystem::path const& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(failure("read file", path, system_error_text(errno)));
    auto contents = read_all(fd.get());
    if (!contents) return std::unexpected(failure("read file", path, contents.error()));
    return contents;
}

Status write_file(std::filesystem::path const& path, std::string_view contents) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(failure("write file", path, system_error_text(errno)));
    if (auto written = write_everything(fd.get(), contents); !written) {
        return std::unexpected(failure("write file", path, written.error()));
    }
    // Closing by hand shows an error that the destructor could not report. `release` comes first
    // so that the Fd does not close the same number again.
    if (::close(fd.release()) != 0) return std::unexpected(failure("write file", path, system_error_text(errno)));
    return {};
}

Status write_file_atomic(std::filesystem::path const& path, std::string_view contents) {
    // A path such as "folder/" has no last component, so there would be no target to rename over.
    if (path.filename().empty()) return std::unexpected(failure("write file", path, "no file name"));
    auto sibling = temporary_sibling(path);
    if (!sibling) return std::unexpected(failure("write file", path, sibling.error()));

    // O_EXCL makes the open fail if the name is taken, so `discard` only deletes a file created
    // here.
    Fd fd(::open(sibling->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(failure("write file", path, system_error_text(errno)));
    // The cause arrives as finished text, so the close and unlink can't overwrite the errno it
    // came from.
    auto discard = [&](std::string const& cause) -> Status {
        fd.reset();
        ::unlink(sibling->c_str());
        return std::unexpected(failure("write file", path, cause));
    };
    // A replaced file keeps its permissions (a private file stays private).
    struct stat existing {};
    // The mask drops the file type bits: 0100600 becomes 0600. With no existing file, the mode
    // from the open stays.
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
        return discard(system_error_text(errno));
    }
    if (auto written = write_everything(fd.get(), contents); !written) return discard(written.error());
    // Must come before the rename, or a crash could leave the new name on incomplete data.
    if (::fsync(fd.get()) != 0) return discard(system_error_text(errno));
    if (::close(fd.release()) != 0) return discard(system_error_text(errno));
    if (::rename(sibling->c_str(), path.c_str()) != 0) return discard(system_error_text(errno));

    // Flushing the folder makes the rename itself survive a crash.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd) ::fsync(folder_fd.get());
    return {};
}

Status create_directories(std::filesystem::path const& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected(failure("create folder", path, error.message()));
    return {};
}

Result<std::uintmax_t> remove_all(std::filesystem::path const& path) {
    std::error_code error;
    auto removed = std::filesystem::remove_all(path, error);
    if (error) return std::unexpected(failure("remove", path, error.message()));
    return removed;
}

Status write_json_pretty(std::filesystem::path const& path, Json const& value) {
    return write_file_atomic(path, dump_pretty(value));
}

Status replace_folder(std::filesystem::path const& staged, std::filesystem::path const& final_folder) {
    std::error_code error;
    std::filesystem::path aside;
    // Looks at a link itself, so even a dangling one counts as present and is moved aside.
    if (std::filesystem::symlink_status(final_folder, error).type() != std::filesystem::file_type::not_found) {
        auto suffix = random_bytes(6);
        aside = final_folder.parent_path() /
                ("." + final_folder.filename().string() + ".previous-" + (suffix ? hex_encode(*suffix) : "0"));
        std::filesystem::rename(final_folder, aside, error);
        if (error) return std::unexpected("failed to move " + final_folder.string() + " aside: " + error.message());
    }
    std::filesystem::rename(staged, final_folder, error);
    if (error) {
        std::string message =
            "failed to move " + staged.string() + " to " + final_folder.string() + ": " + error.message();
        if (!aside.empty()) {
            // A separate error code keeps the first failure as the one reported.
            std::error_code restore_error;
            std::filesystem::rename(aside, final_folder, restore_error);
        }
        return std::unexpected(message);
    }
    // The qualified name is needed: the path argument would also bring in
    // std::filesystem::remove_all and make the call ambiguous. Its result is dropped because the
    // new folder is already in place.
    if (!aside.empty()) (void)util::remove_all(aside);
    return {};
}

}  // namespace util
