#pragma once

#include "shell/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Where one platform's archive is and how it is signed.
struct PlatformRelease {
    std::string url;
    std::string signature;  // Base64 of the minisign signature text
};

// The update feed's answer, read and checked.
struct ReleaseDocument {
    SemanticVersion version;
    std::string version_text;  // as published, without leading "v"s
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Present: the records by platform key. Absent: `release` applies everywhere.
    std::optional<std::vector<std::pair<std::string, PlatformRelease>>> platforms;
    std::optional<PlatformRelease> release;
    util::Json raw;
};

// Reads a release document. A document that breaks a rule fails with the rule's text:
// "missing field `version`", "invalid value for `version`: ...", "invalid value for
// `pub_date`: ...", "the `url` field was not set on the updater response", "the
// `signature` field was not set on the updater response", and the like.
[[nodiscard]] Result<ReleaseDocument> parse_release_document(std::string_view body);

// The address and signature for this platform: under the first of `keys` that the
// document's `platforms` holds, or the document's own for one without `platforms`.
[[nodiscard]] Result<PlatformRelease> pick_platform_release(ReleaseDocument const& document,
                                                            std::vector<std::string> const& keys);

// Whether `text` is an RFC 3339 date-time ("2025-01-31T09:30:00Z", "...+01:00").
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

}  // namespace shell
