#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

// Byte strings travel in std::string (any byte values, not necessarily text).
namespace util {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);
// Lower-case hexadecimal, 64 characters.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256, for data that arrives in pieces (downloads).
// Running out of memory throws std::bad_alloc, as everywhere in C++.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // Ends the hash; the object starts over afterwards.
    [[nodiscard]] Sha256Digest finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

// Cryptographically secure random bytes from the operating system's generator.
[[nodiscard]] Result<std::string> random_bytes(std::size_t count);

// Whether two secrets are equal, in a time that does not depend on where they differ.
[[nodiscard]] bool same_secret(std::string_view given, std::string_view expected);

// Lower-case hexadecimal.
[[nodiscard]] std::string hex_encode(std::string_view bytes);
[[nodiscard]] std::string hex_encode(Sha256Digest const& digest);

// Standard alphabet with "=" padding (RFC 4648 section 4).
[[nodiscard]] std::string base64_encode(std::string_view bytes);
// Strict: padding required, no white space, no stray characters, and unused bits of
// the last character must be zero.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// URL- and file-name-safe alphabet ("-" and "_"), without padding (RFC 4648 section 5),
// as PKCE and JWTs use it.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
// Accepts the text with or without its "=" padding; otherwise as strict as base64_decode.
[[nodiscard]] Result<std::string> base64url_decode(std::string_view text);

}  // namespace util
