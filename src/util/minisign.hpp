#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key as minisign writes it: an "untrusted comment:" line, then
// the Base64 key line (a lone key line is accepted too).
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `message` against a signature as minisign writes it (untrusted comment,
// signature line, trusted comment, global signature), in the current pre-hashed
// form ("ED": the Ed25519 signature covers the BLAKE2b-512 hash of the message)
// or the legacy form ("Ed": it covers the message itself). The trusted comment
// must verify as well. The error says which check failed.
[[nodiscard]] Status minisign_verify(std::string_view message, std::string_view signature_text,
                                     MinisignPublicKey const& key);

// The key id as minisign shows it: the little-endian number in upper-case hex, without leading zeros.
[[nodiscard]] std::string minisign_key_id_text(std::array<std::uint8_t, 8> const& key_id);

}  // namespace util
