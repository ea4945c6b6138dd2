#include "setup/install_files.hpp"

#include "util/files.hpp"

namespace setup {

Status remove_tree(std::filesystem::path const& path) {
    auto removed = util::remove_all(path);
    if (!removed) return std::unexpected(removed.error());
    return {};
}

Status make_folders(std::filesystem::path const& path) {
    return util::create_directories(path);
}

Status make_executable(std::filesystem::path const& file) {
    std::error_code error;
    (void)std::filesystem::status(file, error);
    if (error) return std::unexpected("failed to read " + file.string() + ": " + error.message());
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0755), error);
    if (error) return std::unexpected("failed to make " + file.string() + " executable: " + error.message());
    return {};
}

}  // namespace setup
