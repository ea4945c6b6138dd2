#include "setup/download.hpp"
#include "setup/endpoints.hpp"
#include "setup/install_files.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"
#include "util/tar_archive.hpp"

namespace setup {
namespace {

// The checksum of `archive_name` in a SHASUMS256.txt text: the first line whose second
// word is exactly the name.
std::optional<std::string> checksum_for(std::string_view sums, std::string_view archive_name) {
    for (auto line : split_lines(sums)) {
        auto words = split_words(line);
        if (words.size() >= 2 && words[1] == archive_name) return std::string(words[0]);
    }
    return std::nullopt;
}

Status unpack_node(std::filesystem::path const& archive, std::filesystem::path const& staging) {
    if (auto checked = util::check_archive(archive); !checked) return checked;
    util::SpawnOptions options;
    options.program = std::string(util::tar_program);
    options.args = {"--no-same-owner", "-xzf", archive.string(), "-C", staging.string()};
    options.folder = staging;
    options.environment = util::environment_snapshot();
    auto result = util::run_captured(std::move(options), std::chrono::minutes(30));
    if (!result) return std::unexpected("failed to unpack Node: " + result.error());
    if (!result->status.success()) {
        auto text = std::string(trim(util::sanitize_utf8(result->standard_error)));
        return std::unexpected(text.empty() ? "failed to unpack Node: tar ended with " + result->status.describe()
                                            : text);
    }
    return util::check_unpacked_links(staging);
}

}  // namespace

Result<std::string> install_node() {
    std::lock_guard installing(install_mutex("node"));
    auto const version = node_version();
    auto const folder_name = node_folder_name();
    auto const archive_name = folder_name + ".tar.gz";
    auto const release = node_dist_base() + "/dist/v" + version;

    auto sums = http_get_text(release + "/SHASUMS256.txt");
    if (!sums) return std::unexpected(sums.error());
    auto expected = checksum_for(*sums, archive_name);
    if (!expected) return std::unexpected("could not find Node checksum for " + archive_name);

    auto const staging = toolchain_root() / "node" / ".staging";
    auto const unpacked = staging / folder_name;
    auto const archive = staging / archive_name;
    // A fresh staging folder, so nothing left by an earlier attempt is moved into place.
    if (auto removed = remove_tree(staging); !removed) return std::unexpected(removed.error());
    if (auto made = make_folders(staging); !made) return std::unexpected(made.error());
    // Straight into staging as it arrives; it stays only when its checksum is the listed one.
    if (auto downloaded = download_verified(release + "/" + archive_name, archive, *expected, archive_download_limit());
        !downloaded) {
        (void)remove_tree(staging);
        return std::unexpected(downloaded.error());
    }

    if (auto unpacked_ok = unpack_node(archive, staging); !unpacked_ok) {
        (void)remove_tree(staging);
        return std::unexpected(unpacked_ok.error());
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(unpacked / "bin" / "node", error)) {
        (void)remove_tree(staging);
        return std::unexpected("Node archive did not hold " + folder_name + "/bin/node");
    }
    if (auto replaced = util::replace_folder(unpacked, node_install_dir()); !replaced)
        return std::unexpected(replaced.error());

    std::filesystem::remove(archive, error);
    std::filesystem::remove(staging, error);  // only when empty

    if (auto node = resolve_bin("node")) return "Build runtime prepared at " + *node;
    return std::unexpected("Node runtime was downloaded but could not be started");
}

}  // namespace setup
