#include "setup/archive.hpp"
#include "setup/download.hpp"
#include "setup/endpoints.hpp"
#include "setup/install_files.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/tar_archive.hpp"

#include <vector>

namespace setup {
namespace {

struct ReleaseAsset {
    std::string name;
    std::string download_url;
    std::optional<std::string> digest;
};

struct Release {
    std::string tag;
    std::vector<ReleaseAsset> assets;
};

Result<std::string> required_text(util::Json const& object, char const* key) {
    if (!object.is_object() || !object.contains(key))
        return std::unexpected(std::string("missing field `") + key + "`");
    if (!object[key].is_string()) return std::unexpected(std::string("field `") + key + "` is not a string");
    return object[key].get<std::string>();
}

Result<Release> read_release(std::string_view text) {
    auto json = util::parse_json(text);
    if (!json) return std::unexpected(json.error());
    Release release;
    auto tag = required_text(*json, "tag_name");
    if (!tag) return std::unexpected(tag.error());
    release.tag = std::move(*tag);
    if (!json->contains("assets") || !(*json)["assets"].is_array()) return std::unexpected("missing field `assets`");
    for (auto const& entry : (*json)["assets"]) {
        ReleaseAsset asset;
        auto name = required_text(entry, "name");
        if (!name) return std::unexpected(name.error());
        auto url = required_text(entry, "browser_download_url");
        if (!url) return std::unexpected(url.error());
        asset.name = std::move(*name);
        asset.download_url = std::move(*url);
        if (entry.contains("digest") && !entry["digest"].is_null()) {
            if (!entry["digest"].is_string()) return std::unexpected("field `digest` is not a string");
            asset.digest = entry["digest"].get<std::string>();
        }
        release.assets.push_back(std::move(asset));
    }
    return release;
}

}  // namespace

Result<std::pair<std::filesystem::path, std::filesystem::path>> ollama_install_root_from_stage(
    std::filesystem::path const& unpack_folder) {
    std::vector<std::filesystem::path> stack{unpack_folder};
    while (!stack.empty()) {
        auto folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        for (auto entry = std::filesystem::directory_iterator(folder, error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            std::error_code type_error;
            // Links are never followed, so the search stays inside the unpack folder.
            if (entry->is_directory(type_error) && !entry->is_symlink(type_error)) {
                stack.push_back(entry->path());
                continue;
            }
            auto name = entry->path().filename().string();
            if (name != "ollama.exe" && name != "ollama" && name != "Ollama") continue;
            auto executable = entry->path();
            auto root = executable.parent_path();
            if (root.filename() == "bin") root = root.parent_path();
            return std::pair{root, executable};
        }
    }
    return std::unexpected("website AI runtime downloaded but no executable was found");
}

Result<std::string> install_ollama() {
    std::lock_guard installing(install_mutex("ollama"));
    auto const base = ollama_releases_base();
    std::string url = base + "/repos/ollama/ollama/releases/latest";
    if (auto pinned = version_variable("ZDR_OLLAMA_VERSION"); pinned && *pinned != "latest") {
        if (!is_safe_version(*pinned))
            return std::unexpected("could not read website AI runtime release: invalid version " + *pinned);
        url = base + "/repos/ollama/ollama/releases/tags/v" + *pinned;
    }
    auto text = http_get_text(url);
    if (!text) return std::unexpected(text.error());
    auto release = read_release(*text);
    if (!release) return std::unexpected("could not read website AI runtime release: " + release.error());
    // The tag names the staging folder, so only a plain tag is taken.
    if (!is_safe_version(release->tag))
        return std::unexpected("could not read website AI runtime release: unexpected tag name");

    auto asset = release->assets.end();
    for (auto name : ollama_asset_names) {
        asset = std::ranges::find_if(release->assets, [&](auto const& a) { return a.name == name; });
        if (asset != release->assets.end()) break;
    }
    if (asset == release->assets.end())
        return std::unexpected("website AI runtime is not available for this device yet");
    constexpr std::string_view prefix = "sha256:";
    if (!asset->digest || !asset->digest->starts_with(prefix))
        return std::unexpected("the website AI runtime release publishes no SHA-256 checksum for " + asset->name +
                               ", so it was not installed");
    auto const stage = toolchain_root() / ".staging" / ("ollama-" + release->tag);
    auto const extract = stage / "extract";
    auto const archive = stage / asset->name;
    if (auto removed = remove_tree(stage); !removed) return std::unexpected(removed.error());
    auto failed = [&](std::string message) -> Result<std::string> {
        (void)remove_tree(stage);
        return std::unexpected(std::move(message));
    };
    if (auto made = make_folders(stage); !made) return failed(made.error());
    // Straight into the stage as it arrives; it stays only when its checksum is the digest.
    if (auto downloaded =
            download_verified(asset->download_url, archive, std::string_view(*asset->digest).substr(prefix.size()),
                              archive_download_limit());
        !downloaded)
        return failed(downloaded.error());
    if (auto made = make_folders(extract); !made) return failed(made.error());

    if (auto checked = util::check_archive(archive); !checked) return failed(checked.error());
    if (auto unpacked = run_unpack({"--no-same-owner", util::decompress_argument(util::compression_of(archive)), "-xf",
                                    archive.string(), "-C", extract.string()});
        !unpacked)
        return failed(unpacked.error());
    if (auto links = util::check_unpacked_links(extract); !links) return failed(links.error());
    auto found = ollama_install_root_from_stage(extract);
    if (!found) return failed(found.error());
    if (auto executable = make_executable(found->second); !executable) return failed(executable.error());
    if (auto replaced = util::replace_folder(found->first, ollama_install_dir()); !replaced)
        return failed(replaced.error());
    (void)remove_tree(stage);

    if (auto ollama = resolve_bin("ollama")) return "Website AI runtime prepared at " + *ollama;
    return std::unexpected("Website AI runtime was downloaded but the app-owned executable was not found");
}

Result<std::string> ensure_ollama_runtime() {
    if (auto ollama = resolve_bin("ollama")) return "Website AI runtime ready at " + *ollama;
    return install_ollama();
}

}  // namespace setup
