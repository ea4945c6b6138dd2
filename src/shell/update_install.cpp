#include "shell/update_install.hpp"

#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/minisign.hpp"
#include "util/tar_archive.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace shell {
namespace {

constexpr std::string_view move_failed = "Failed to move the new app into place";

// A folder removed with everything in it when the install is over, whatever happened.
struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        if (!path.empty()) (void)util::remove_all(path);
    }
};

Status refuse_move(std::string const& cause) {
    std::fprintf(stderr, "update install: %s\n", cause.c_str());
    return std::unexpected(std::string(move_failed));
}

bool is_plain_file(std::filesystem::path const& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

// The one top folder of the unpacked archive, when it is an application folder.
Result<std::filesystem::path> unpacked_app_folder(std::filesystem::path const& unpacked,
                                                  std::string_view executable_name) {
    std::string const refusal = "the update archive holds no application folder (one top folder with " +
                                std::string(executable_name) + " and " + std::string(app_folder_marker) + ")";
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    for (auto const& entry : std::filesystem::directory_iterator(unpacked, error)) entries.push_back(entry);
    if (error) return std::unexpected("failed to read the unpacked update: " + error.message());
    if (entries.size() != 1 || !entries.front().is_directory(error) || entries.front().is_symlink(error))
        return std::unexpected(refusal);
    auto folder = entries.front().path();
    if (!is_plain_file(folder / executable_name) || !is_plain_file(folder / app_folder_marker))
        return std::unexpected(refusal);
    return folder;
}

}  // namespace

Result<std::filesystem::path> installed_app_folder(std::filesystem::path const& executable) {
    auto folder = executable.parent_path();
    if (!is_plain_file(folder / app_folder_marker))
        return std::unexpected("this copy of Zandrel cannot update itself: " + folder.string() +
                               " is not an application folder of its own (it holds no " +
                               std::string(app_folder_marker) + ")");
    return folder;
}

Status verify_update(std::string_view archive, std::string_view signature_base64, std::string_view public_key_base64) {
    auto key_text = util::base64_decode(public_key_base64);
    if (!key_text)
        return std::unexpected("The public key " + std::string(public_key_base64) +
                               " could not be decoded, please check if it is a valid base64 string.");
    auto key = util::parse_minisign_public_key(*key_text);
    if (!key) return std::unexpected(key.error());
    auto signature = util::base64_decode(signature_base64);
    if (!signature)
        return std::unexpected("The signature " + std::string(signature_base64) +
                               " could not be decoded, please check if it is a valid base64 string.");
    if (auto verified = util::minisign_verify(archive, *signature, *key); !verified)
        return std::unexpected("the update's signature does not verify: " + verified.error());
    return {};
}

Status install_app_folder(std::string_view archive, std::filesystem::path const& app_folder,
                          std::string_view executable_name) {
    // Beside the installed folder, so every move is a rename on one file system.
    std::string pattern =
        (app_folder.parent_path() / ("." + app_folder.filename().string() + ".update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return refuse_move("failed to make a folder beside " + app_folder.string() + ": " + std::strerror(errno));
    ScratchFolder scratch{pattern};

    auto archive_file = scratch.path / "update.tar.gz";
    if (auto written = util::write_file(archive_file, archive); !written) return written;
    auto unpacked = scratch.path / "unpacked";
    if (auto made = util::create_directories(unpacked); !made) return made;
    if (auto done = util::unpack_checked(archive_file, unpacked); !done) return done;
    auto folder = unpacked_app_folder(unpacked, executable_name);
    if (!folder) return std::unexpected(folder.error());

    if (auto replaced = util::replace_folder(*folder, app_folder); !replaced) return refuse_move(replaced.error());
    std::error_code ignored;
    std::filesystem::last_write_time(app_folder, std::filesystem::file_time_type::clock::now(), ignored);
    return {};
}

}  // namespace shell
