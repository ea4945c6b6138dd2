#include "build_studio/build_state.hpp"

#include "setup/full_disk_access.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace build {
namespace {

// Numbers the write probes of this process, so concurrent checks never share a file.
std::atomic<std::uint64_t> PROBE_SEQ{0};

bool is_same_or_inside(std::filesystem::path const& path, std::filesystem::path const& folder) {
    auto [folder_end, path_end] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

// Each probe name is tried once; a name someone else already holds (a planted file
// or link) is left as it is and the next number is taken.
constexpr int probe_attempts = 64;

std::filesystem::path probe_path(std::filesystem::path const& folder) {
    return folder /
           (".zandrel-write-probe-" + std::to_string(::getpid()) + "-" + std::to_string(PROBE_SEQ.fetch_add(1)));
}

// Writes "ok" into a fresh probe file of our own, never through a link, and removes
// it again; the system's error text when that failed.
std::optional<std::string> write_probe(std::filesystem::path const& folder) {
    int fd = -1;
    std::filesystem::path file;
    for (int attempt = 0; attempt < probe_attempts && fd < 0; ++attempt) {
        file = probe_path(folder);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return std::strerror(errno);
    }
    if (fd < 0) return std::strerror(EEXIST);
    std::optional<std::string> failure;
    if (::write(fd, "ok", 2) != 2) failure = std::strerror(errno);
    if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
    ::unlink(file.c_str());
    return failure;
}

// Granting Full Disk Access is advice only where that gate is on; elsewhere (Linux has
// no such gate) the folder's own permissions are what stand in the way.
std::string unwritable_folder_error(std::filesystem::path const& folder, std::string const& why) {
    std::string error = "Zandrel can't write inside " + setup::path_text(folder) + ": " + why + ". ";
    if (setup::full_disk_access_enforced())
        return error +
               "Grant Full Disk Access in System Settings → Privacy & Security → Full Disk Access, restart the app, "
               "and try again — or choose a different folder.";
    return error + "Check that this folder can be written to, or choose a different folder.";
}

}  // namespace

Result<std::filesystem::path> ensure_output_root(std::filesystem::path const& repo_root, std::string_view folder) {
    if (folder.empty()) return std::unexpected(std::string(no_output_root_error));
    std::filesystem::path path(folder);
    if (!path.is_absolute()) return std::unexpected(std::string("website output folder must be an absolute path"));
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected("failed to create website output folder: " + error.message());
    auto repo = std::filesystem::canonical(repo_root, error);
    if (error) return std::unexpected("failed to inspect repo root: " + error.message());
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::unexpected("failed to inspect website output folder: " + error.message());
    if (is_same_or_inside(canonical, repo))
        return std::unexpected(std::string("website output folder must be outside the zandrel repo"));

    if (auto failure = write_probe(canonical)) return std::unexpected(unwritable_folder_error(canonical, *failure));
    return canonical;
}

std::filesystem::path resolve_repo_path(std::filesystem::path const& repo_root, std::string_view text) {
    std::filesystem::path path(text);
    return path.is_absolute() ? path : repo_root / path;
}

Result<BuildConfig> BuildState::set_output_root(std::string_view path) const {
    auto folder = ensure_output_root(inner_->repo_root, setup::trim(path));
    if (!folder) return std::unexpected(folder.error());
    auto saved = update_settings(inner_->settings_path, [&](BuildStudioSettings& settings) {
        settings.output_root = setup::path_text(*folder);
    });
    if (!saved) return std::unexpected(saved.error());
    {
        std::lock_guard lock(inner_->output_root_mutex);
        inner_->output_root = *folder;
    }
    return config();
}

Result<std::filesystem::path> BuildState::current_output_root() const {
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard lock(inner_->output_root_mutex);
        folder = inner_->output_root;
    }
    if (!folder) return std::unexpected(std::string(no_output_root_error));
    return ensure_output_root(inner_->repo_root, folder->native());
}

}  // namespace build
