#pragma once

#include "shell/context.hpp"
#include "shell/release_document.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// This platform's names in feed addresses and release documents.
inline constexpr std::string_view update_target = "linux";
inline constexpr std::string_view update_arch = "x86_64";
// The kind of package the application ships as here: its application folder,
// packed as a gzip tar archive.
inline constexpr std::string_view update_package_kind = "folder";
inline constexpr std::string_view updater_user_agent = "zandrel-updater/1.0.0";

// What the updater needs to talk to the feed.
struct FeedSettings {
    std::vector<std::string> endpoints;
    SemanticVersion current_version;
    std::string current_version_text;
    // None: the system's trust store.
    std::optional<std::filesystem::path> trusted_authorities;
};

struct CheckOptions {
    std::optional<std::chrono::milliseconds> timeout;
    util::HttpHeaders headers;
};

// A newer version the feed offers, with this platform's archive.
struct FoundUpdate {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    util::Json raw;
    SemanticVersion semantic_version;
    PlatformRelease release;
};

// The platform keys in the order they are tried: the three-part key, then the two-part one.
[[nodiscard]] std::vector<std::string> platform_keys();

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}", also
// percent-encoded ("%7B%7B...%7D%7D", either case of hex), in an endpoint address.
[[nodiscard]] std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

// Asks each endpoint in turn for the release document. None: status 204, or a version
// that is not newer than `newer_than`. Fails with "Updater does not have any endpoints
// set.", the last endpoint's error, or "Could not fetch a valid release JSON from the
// remote". Any thread; blocks.
[[nodiscard]] Result<std::optional<FoundUpdate>> check_feed(FeedSettings const& settings, CheckOptions const& options,
                                                            SemanticVersion const& newer_than);

// What a download reports as it goes.
struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// GETs the archive into memory. A status outside 200-299 fails with "Download request
// failed with status: " and the status. Any thread; blocks.
[[nodiscard]] Result<std::string> download_archive(FeedSettings const& settings, std::string const& url,
                                                   DownloadEvents const& events);

}  // namespace shell
