#include "setup/download.hpp"
#include "setup/endpoints.hpp"
#include "setup/install_files.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace setup {

Result<std::string> target_claude_version() {
    if (auto pinned = version_variable("ZDR_CLAUDE_VERSION"); pinned && *pinned != "latest") {
        if (!is_safe_version(*pinned)) return std::unexpected("could not resolve Claude Code release version");
        return *pinned;
    }
    auto latest = http_get_text(claude_releases_base() + "/latest");
    std::string version(strip_leading_v(trim(latest ? *latest : std::string())));
    // The text goes into URLs and a file name, so only a plain version is taken.
    if (version.empty() || !is_safe_version(version))
        return std::unexpected("could not resolve Claude Code release version");
    return version;
}

Result<std::string> install_claude() {
    std::lock_guard installing(install_mutex("claude"));
    auto version = target_claude_version();
    if (!version) return std::unexpected(version.error());
    auto const release = claude_releases_base() + "/" + *version;

    auto manifest_text = http_get_text(release + "/manifest.json");
    if (!manifest_text) return std::unexpected(manifest_text.error());
    auto manifest = util::parse_json(*manifest_text);
    if (!manifest) return std::unexpected("invalid Claude manifest: " + manifest.error());
    auto const no_build = "Claude Code does not provide a " + std::string(platform_key) + " build";
    if (!manifest->is_object() || !manifest->contains("platforms")) return std::unexpected(no_build);
    auto const& platforms = (*manifest)["platforms"];
    if (!platforms.is_object() || !platforms.contains(platform_key)) return std::unexpected(no_build);
    auto const& platform = platforms[std::string(platform_key)];
    if (!platform.is_object() || !platform.contains("checksum") || !platform["checksum"].is_string())
        return std::unexpected(no_build);
    auto const checksum = platform["checksum"].get<std::string>();

    auto const bin = toolchain_root() / "claude" / "bin";
    auto const final_file = bin / "claude";
    auto const temporary = bin / (".claude-" + *version + ".tmp");
    if (auto made = make_folders(bin); !made) return std::unexpected(made.error());
    // Written as it arrives; the temporary file appears only once its checksum is the manifest's.
    if (auto downloaded = download_verified(release + "/" + std::string(platform_key) + "/claude", temporary, checksum,
                                            archive_download_limit());
        !downloaded) {
        std::error_code ignored;
        std::filesystem::remove(bin, ignored);  // only when empty: nothing of a failed first install stays
        return std::unexpected(downloaded.error());
    }
    if (auto executable = make_executable(temporary); !executable) return std::unexpected(executable.error());
    // One rename: the old executable stays until the new one takes its place.
    std::error_code error;
    std::filesystem::rename(temporary, final_file, error);
    if (error) return std::unexpected("failed to move " + temporary.string() + " into place: " + error.message());
    return "Claude builder prepared at " + path_text(final_file);
}

}  // namespace setup
