/*
 * Reads minisign public keys and verifies minisign signatures with libsodium. Both start by
 * splitting the text into lines and decoding Base64 into fixed layouts, whose sizes are checked
 * before bytes are copied out. Verification goes from the file's form to the key id, then to the
 * signature over the message, and last to the signature over the trusted comment; the first
 * failure ends it with its own error.
 */
#include "util/minisign.hpp"

#include "util/crypto.hpp"

#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace util {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The blank at the end belongs to the prefix: the second signature covers only the text after it.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a minisign file, without line ends and without blank lines at the end.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which has to outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Status sodium_ready() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = sodium_init(); });
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure. The result is kept, and later calls report the same outcome.
    if (result < 0) return std::unexpected(std::string("failed to start libsodium"));
    return {};
}

unsigned char const* bytes_of(std::string_view text) {
    return reinterpret_cast<unsigned char const*>(text.data());
}

}  // namespace

std::string minisign_key_id_text(std::array<std::uint8_t, 8> const& key_id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are stored lowest first, so they are walked backwards: an id starting 34 12 with
    // zeros after it gives "0000000000001234", shown as "1234".
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        out += digits[*byte >> 4];
        out += digits[*byte & 0x0F];
    }
    // The tool prints the number without leading zeros.
    auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return std::unexpected(std::string("invalid minisign public key: expected one key line"));
    auto decoded = base64_decode(lines.front());
    if (!decoded) return std::unexpected("invalid minisign public key: " + decoded.error());
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below rely on this size.
    if (decoded->size() != 42 || !decoded->starts_with("Ed"))
        return std::unexpected(std::string("invalid minisign public key: not an Ed25519 key"));
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
    std::memcpy(key.key.data(), decoded->data() + 10, 32);
    return key;
}

Status minisign_verify(std::string_view message, std::string_view signature_text, MinisignPublicKey const& key) {
    // Has to come before any other libsodium call here.
    if (auto ready = sodium_ready(); !ready) return ready;
    auto lines = lines_of(signature_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(std::string("invalid minisign signature: expected four lines"));

    auto signature = base64_decode(lines[1]);
    if (!signature) return std::unexpected("invalid minisign signature: " + signature.error());
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of Ed25519 signature.
    if (signature->size() != 74) return std::unexpected(std::string("invalid minisign signature: wrong length"));
    std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (algorithm != "ED" && algorithm != "Ed")
        return std::unexpected("invalid minisign signature: unknown algorithm " + std::string(algorithm));
    std::array<std::uint8_t, 8> key_id{};
    std::memcpy(key_id.data(), signature->data() + 2, 8);
    // The id is only a label that lets the error name the wrong key; the signature check below is
    // what proves anything.
    if (key_id != key.key_id)
        return std::unexpected("the signature was made with another key (key id " + minisign_key_id_text(key_id) +
                               ", expected " + minisign_key_id_text(key.key_id) + ")");
    // A view into `signature`, used again for the trusted comment, so the decoded string must stay
    // unchanged until the end.
    std::string_view ed25519 = std::string_view(*signature).substr(10, 64);

    std::string signed_bytes;
    if (algorithm == "ED") {
        // The largest BLAKE2b output, 64 bytes, computed without a key. The length is part of the
        // hash's parameters, so a shorter one would not be a prefix of this and no signature would
        // match.
        signed_bytes.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                           bytes_of(message), message.size(), nullptr, 0);
    }
    std::string_view covered = algorithm == "ED" ? std::string_view(signed_bytes) : message;
    if (crypto_sign_verify_detached(bytes_of(ed25519), bytes_of(covered), covered.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the signature does not match the file"));

    // The trusted comment is bound to the file's signature by a second one.
    auto global = base64_decode(lines[3]);
    // The verify call takes no signature length and reads 64 bytes, so a shorter value must be
    // refused first.
    if (!global || global->size() != crypto_sign_BYTES)
        return std::unexpected(std::string("invalid minisign signature: unreadable trusted comment signature"));
    // The signed bytes are the 64 raw signature bytes followed directly by the comment's text,
    // without its line end. A comment taken from another file's signature therefore fails, even
    // when the same key made both.
    std::string comment_signed(ed25519);
    comment_signed += lines[2].substr(trusted_prefix.size());
    if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(comment_signed), comment_signed.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    return {};
}

}  // namespace util
