#include "shell/asset_lookup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace shell {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as Unicode
// recommends and browsers do.
std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += bytes[i++];
            continue;
        }
        std::size_t continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead == 0xE0) {
            continuation = 2, low = 0xA0;
        } else if (lead == 0xED) {
            continuation = 2, high = 0x9F;  // no surrogates
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            continuation = 2;
        } else if (lead == 0xF0) {
            continuation = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            continuation = 3;
        } else if (lead == 0xF4) {
            continuation = 3, high = 0x8F;  // nothing above U+10FFFF
        } else {
            out += replacement_character;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        std::size_t matched = 0;
        for (; matched < continuation && next < bytes.size(); ++matched, ++next) {
            auto const byte = static_cast<unsigned char>(bytes[next]);
            if (byte < (matched == 0 ? low : 0x80) || byte > (matched == 0 ? high : 0xBF)) break;
        }
        if (matched == continuation)
            out.append(bytes.substr(i, continuation + 1));
        else
            out += replacement_character;
        i = next;
    }
    return out;
}

}  // namespace

std::string decode_request_path(std::string_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            bytes += path[i];
        }
    }
    return repair_utf8(bytes);
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"json", "application/json"},
        {"woff2", "font/woff2"},
        {"ico", "image/vnd.microsoft.icon"},
        {"txt", "text/plain"},
    }};
    std::string_view const name = path.substr(path.rfind('/') + 1);
    std::size_t const dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& [known, type] : types)
        if (known == extension) return type;
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(Assets const& assets, std::string_view request_path) {
    std::string_view path = request_path;
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string decoded = decode_request_path(path);
    if (decoded.empty()) decoded = "index.html";

    std::string const key = "/" + decoded;
    for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto bytes = assets.get(candidate)) {
            std::string_view const type = mime_type_for(candidate);
            return ServedAsset{std::move(candidate), std::move(*bytes), std::string(type)};
        }
    }
    return std::nullopt;
}

}  // namespace shell
