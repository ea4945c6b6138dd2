#pragma once

#include "shell/assets.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct ServedAsset {
    std::string key;  // the entry that answered, such as "/index.html"
    Bytes bytes;      // decoded
    std::string mime_type;
};

// Answers a request of the application's page from the embedded assets, with
// the framework's fallbacks: the path (one leading and one trailing "/"
// dropped, percent-decoded) is tried as itself, with ".html", with
// "/index.html", and last the page "index.html"; an empty path is the page.
// Nothing only when even the page is absent. Any thread.
[[nodiscard]] std::optional<ServedAsset> serve_asset(Assets const& assets, std::string_view request_path);

// "%XX" sequences decoded, a "%" not followed by two hex digits kept as it is,
// and bytes that are not UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string decode_request_path(std::string_view path);

// The content type for a file name's extension (case-insensitive);
// "application/octet-stream" for unknown ones.
[[nodiscard]] std::string_view mime_type_for(std::string_view path);

}  // namespace shell
