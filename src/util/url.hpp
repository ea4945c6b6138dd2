#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace util {

// Name-value pairs in the order they are sent.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// RFC 3986: the unreserved characters (ALPHA DIGIT "-" "." "_" "~") stay, every other
// byte becomes "%XX" with upper-case hex. Safe for any part of a URL.
[[nodiscard]] std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded as browsers write it (the WHATWG URL standard):
// ALPHA DIGIT "*" "-" "." "_" stay, a space becomes "+" (SpaceEncoding::plus) or
// "%20" (SpaceEncoding::percent), every other byte (also "~") becomes "%XX".
// Both spellings of the space decode to a space on a form-aware server; "%20" also
// reads as a space to a reader that does not know the form rules.
enum class SpaceEncoding { plus, percent };
[[nodiscard]] std::string form_encode_component(std::string_view text, SpaceEncoding space = SpaceEncoding::plus);
// "a=1&b=2", pairs in the given order.
[[nodiscard]] std::string form_encode(QueryPairs const& pairs, SpaceEncoding space = SpaceEncoding::plus);

// Decodes "%XX" sequences; a "%" without two hex digits after it is an error.
// PlusSign::space decodes "+" as a space (form data and query strings).
// The result is bytes and need not be UTF-8.
enum class PlusSign { literal, space };
[[nodiscard]] Result<std::string> percent_decode(std::string_view text, PlusSign plus = PlusSign::literal);

// Splits "a=1&b=&c" into pairs ("+" is a space); empty pieces are skipped, a piece
// without "=" has an empty value.
[[nodiscard]] Result<QueryPairs> parse_form(std::string_view text);

// Adds the pairs to a URL's query (before any fragment), keeping what is there.
[[nodiscard]] std::string append_query(std::string_view url, QueryPairs const& pairs,
                                       SpaceEncoding space = SpaceEncoding::percent);

// "localhost", any IPv4 address in 127.0.0.0/8 in dotted-quad form, or the IPv6
// loopback ::1 (with or without brackets, also as IPv4-mapped ::ffff:127.x.y.z).
// Case does not matter; nothing is resolved.
[[nodiscard]] bool is_loopback_host(std::string_view host);

// An absolute URL, split into its parts as RFC 3986 names them. Stricter than the
// RFC: the text must be ASCII without spaces or control characters (percent-encode
// the rest), and http and https URLs need a host.
struct Url {
    std::string scheme;          // lower-cased
    bool has_authority = false;  // the URL had "//" after the scheme
    std::string userinfo;        // raw, before "@"
    std::string host;            // lower-cased; IPv6 without its brackets
    std::optional<std::uint16_t> port;
    std::string path;                     // raw, as written ("" or starting with "/" when there is an authority)
    std::optional<std::string> query;     // raw, without "?"
    std::optional<std::string> fragment;  // raw, without "#"

    [[nodiscard]] static Result<Url> parse(std::string_view text);

    [[nodiscard]] bool is_https() const { return scheme == "https"; }
    [[nodiscard]] bool host_is_loopback() const { return is_loopback_host(host); }
    // The port, or the scheme's default (80 for http, 443 for https, else 0).
    [[nodiscard]] std::uint16_t port_or_default() const;
    // The URL written back out.
    [[nodiscard]] std::string to_string() const;
};

}  // namespace util
