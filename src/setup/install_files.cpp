#include "setup/install_files.hpp"

#include "util/crypto.hpp"
#include "util/files.hpp"

namespace setup {

Status remove_tree(std::filesystem::path const& path) {
    auto removed = util::remove_all(path);
    if (!removed) return std::unexpected(removed.error());
    return {};
}

Status make_folders(std::filesystem::path const& path) { return util::create_directories(path); }

Status replace_dir(std::filesystem::path const& staged, std::filesystem::path const& final_folder) {
    std::error_code error;
    std::filesystem::path aside;
    if (std::filesystem::symlink_status(final_folder, error).type() != std::filesystem::file_type::not_found) {
        auto suffix = util::random_bytes(6);
        aside = final_folder.parent_path() /
                ("." + final_folder.filename().string() + ".previous-" + (suffix ? util::hex_encode(*suffix) : "0"));
        std::filesystem::rename(final_folder, aside, error);
        if (error) return std::unexpected("failed to move " + final_folder.string() + " aside: " + error.message());
    }
    std::filesystem::rename(staged, final_folder, error);
    if (error) {
        std::string message = "failed to move " + staged.string() + " to " + final_folder.string() + ": " +
                              error.message();
        if (!aside.empty()) {
            std::error_code restore_error;
            std::filesystem::rename(aside, final_folder, restore_error);
        }
        return std::unexpected(message);
    }
    if (!aside.empty()) (void)util::remove_all(aside);
    return {};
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
