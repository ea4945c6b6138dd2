#include "util/crypto.hpp"

#include <limits>
#include <new>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace util {

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string sha256_hex(std::string_view bytes) {
    return hex_encode(sha256(bytes));
}

Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(std::string("failed to make random bytes: too many requested"));
    }
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return std::unexpected(std::string("failed to make random bytes: ") + reason);
    }
    return bytes;
}

bool same_secret(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string hex_encode(Sha256Digest const& digest) {
    return hex_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

namespace {

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Padding { with, without };

std::string encode(std::string_view bytes, char const* alphabet, Padding padding) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                              static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    std::size_t const rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        if (rest == 2) out += alphabet[group >> 6 & 63];
        if (padding == Padding::with) out.append(3 - rest, '=');
    }
    return out;
}

int value_of(char c, char const* alphabet) {
    for (int i = 0; i < 64; ++i) {
        if (alphabet[i] == c) return i;
    }
    return -1;
}

// `text` without padding; its length modulo 4 must not be 1.
Result<std::string> decode_unpadded(std::string_view text, char const* alphabet) {
    auto fail = [](std::string const& why) -> Result<std::string> {
        return std::unexpected("failed to decode base64: " + why);
    };
    if (text.size() % 4 == 1) return fail("wrong length");
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int value = value_of(text[i], alphabet);
        if (value < 0) return fail("invalid character at position " + std::to_string(i));
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    if ((group & ((1u << bits) - 1)) != 0) return fail("non-zero bits after the last byte");
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    return encode(bytes, standard_alphabet, Padding::with);
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("failed to decode base64: wrong length"));
    std::size_t body = text.size();
    for (int i = 0; i < 2 && body > 0 && text[body - 1] == '='; ++i) --body;
    return decode_unpadded(text.substr(0, body), standard_alphabet);
}

std::string base64url_encode(std::string_view bytes) {
    return encode(bytes, url_alphabet, Padding::without);
}

Result<std::string> base64url_decode(std::string_view text) {
    std::size_t body = text.size();
    for (int i = 0; i < 2 && body > 0 && text[body - 1] == '='; ++i) --body;
    if (body != text.size() && text.size() % 4 != 0) {
        return std::unexpected(std::string("failed to decode base64: wrong padding"));
    }
    return decode_unpadded(text.substr(0, body), url_alphabet);
}

}  // namespace util
