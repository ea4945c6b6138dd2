#pragma once

#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace setup {

// One GET with a new client: https with certificate and host checks (plain http only
// to a loopback host), redirects followed, User-Agent "Zandrel/desktop". Failures read
// "download failed: " + the client's text, or "download failed with HTTP 404 Not Found".
// Any thread.
[[nodiscard]] Result<std::string> http_get_bytes(std::string_view url);
// As http_get_bytes with a time limit of its own, for archives that take longer than
// the usual 30 seconds to arrive.
[[nodiscard]] Result<std::string> http_get_bytes(std::string_view url, std::chrono::milliseconds limit);
// The body as UTF-8 text; invalid UTF-8 fails with "download was not UTF-8: ...".
[[nodiscard]] Result<std::string> http_get_text(std::string_view url);

// Passes when `expected` equals the SHA-256 of `bytes` in hexadecimal, letter case
// ignored; otherwise "checksum verification failed (expected X, got Y)".
[[nodiscard]] Status verify_sha256(std::string_view bytes, std::string_view expected);

// GETs `url` into `path` as the bytes arrive (a temporary sibling first), with the
// SHA-256 computed on the way, so a download of any size needs only a small buffer.
// The file takes `path`'s place only when it is complete and its checksum is
// `expected_sha256` (as verify_sha256 compares them); otherwise nothing is left at
// `path` nor beside it. Failures read as http_get_bytes's and verify_sha256's, and a
// file that cannot be written gives the file system's text. Any thread.
[[nodiscard]] Status download_verified(std::string_view url, std::filesystem::path const& path,
                                       std::string_view expected_sha256, std::chrono::milliseconds limit);

// How long one archive download may take (the setting DOWNLOAD_TIMEOUT_SECONDS).
[[nodiscard]] std::chrono::milliseconds archive_download_limit();

// The standard reason phrase of an HTTP status ("Not Found"), or "" for an unknown one.
[[nodiscard]] std::string_view reason_phrase(long status);

}  // namespace setup
