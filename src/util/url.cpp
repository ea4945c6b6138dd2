/*
 * Encodes, decodes, splits and rebuilds URL text without touching the network. The encoders go
 * through the input byte by byte and hand what they may not keep to append_escaped; percent_decode
 * reverses this, and parse_form builds on it. Url::parse cuts the text step by step, first the
 * scheme, then fragment and query, then authority and path, and Url::to_string joins the parts
 * again. The functions share no mutable state, and malformed input comes back as an error Result.
 */
#include "util/url.hpp"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>

namespace util {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Plain range comparisons, unlike the <cctype> functions, do not depend on the locale and accept a
// negative char.
bool is_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_unreserved(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The byte must be unsigned: 0xE9 gives the indexes 14 and 9 and so "%E9", while a negative char
// would index outside the table.
void append_escaped(std::string& out, unsigned char byte) {
    out += '%';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
}

// Gives -1 for anything but a hex digit, which keeps it apart from the valid value 0.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            // Works on bytes, not characters: a two-byte UTF-8 character such as C3 A9 becomes
            // "%C3%A9".
            append_escaped(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string form_encode_component(std::string_view text, SpaceEncoding space) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            // A literal "+" does not come here but is escaped as "%2B" below, so a form decoder
            // cannot take it for a space.
            out += space == SpaceEncoding::plus ? "+" : "%20";
        } else {
            append_escaped(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string form_encode(QueryPairs const& pairs, SpaceEncoding space) {
    std::string out;
    for (auto const& [name, value] : pairs) {
        // Each pair adds at least its "=", so an empty string reliably means that no pair has been
        // written yet.
        if (!out.empty()) out += '&';
        out += form_encode_component(name, space);
        out += '=';
        out += form_encode_component(value, space);
    }
    return out;
}

Result<std::string> percent_decode(std::string_view text, PlusSign plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A digit past the end counts as -1, so "%4" at the end of the text fails like "%4x".
            // The position in the message is that of the "%" within the text given here.
            int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::unexpected("failed to decode URL text: invalid percent sequence at position " +
                                       std::to_string(i));
            }
            // "%2F" gives 2<<4 | 15 = 47, a slash. Decoded bytes are not looked at again, so
            // "%2541" becomes "%41" and not "A".
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else if (c == '+' && plus == PlusSign::space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

Result<QueryPairs> parse_form(std::string_view text) {
    QueryPairs pairs;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name or
        // value. Only the first "=" separates: "a=b=c" has the value "b=c".
        auto equals = piece.find('=');
        auto name = percent_decode(piece.substr(0, equals), PlusSign::space);
        if (!name) return std::unexpected(name.error());
        auto value = percent_decode(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1),
                                    PlusSign::space);
        if (!value) return std::unexpected(value.error());
        pairs.emplace_back(std::move(*name), std::move(*value));
    }
    return pairs;
}

std::string append_query(std::string_view url, QueryPairs const& pairs, SpaceEncoding space) {
    // Without this an empty list would still leave a bare "?" behind.
    if (pairs.empty()) return std::string(url);
    // The fragment is cut off first, because a "?" after the "#" belongs to it and starts no
    // query.
    auto hash = url.find('#');
    std::string_view before = url.substr(0, hash);
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    std::string out(before);
    // Adding b=2 turns "x#f" into "x?b=2#f", "x?a=1" into "x?a=1&b=2" and "x?" into "x?b=2",
    // without a doubled separator.
    auto question = before.find('?');
    if (question == std::string_view::npos) {
        out += '?';
    } else if (out.back() != '?' && out.back() != '&') {
        out += '&';
    }
    out += form_encode(pairs, space);
    out += fragment;
    return out;
}

bool is_loopback_host(std::string_view host) {
    std::string name = lower(host);
    if (name == "localhost" || name == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // A mapped address carries its IPv4 octets in bytes 12 to 15, so byte 12 is the first one.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

Result<Url> Url::parse(std::string_view text) {
    auto fail = [&](std::string const& why) -> Result<Url> {
        return std::unexpected("invalid URL \"" + std::string(text) + "\": " + why);
    };
    if (text.empty()) return fail("empty");
    // Once this loop has passed, the steps below deal with printable ASCII only.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return fail("spaces, control characters and non-ASCII bytes must be percent-encoded");
    }

    Url url;
    // The first colon ends the scheme, so "localhost:80" parses as the scheme "localhost" with the
    // path "80".
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return fail("no scheme");
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail("invalid scheme");
    }
    url.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // Cut before the query, so that a "?" inside the fragment stays there. An empty fragment or
    // query is stored as an empty string, not as absent, and to_string writes its mark again.
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        url.has_authority = true;
        rest.remove_prefix(2);
        // Query and fragment are already gone, so a slash or the end of the text closes the
        // authority.
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        url.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));

        // The last "@" separates, so earlier ones stay in the userinfo.
        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            url.userinfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view port_text;
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return fail("unclosed IPv6 address");
            // In "[::1]:80" the bracket closes at 4, so three characters from 1 give "::1" and
            // ":80" remains for the port.
            std::string literal(authority.substr(1, close - 1));
            in6_addr address{};
            if (inet_pton(AF_INET6, literal.c_str(), &address) != 1) return fail("invalid IPv6 address");
            url.host = lower(literal);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return fail("unexpected text after IPv6 address");
                port_text = after.substr(1);
            }
        } else {
            auto port_colon = authority.find(':');
            std::string_view host = authority.substr(0, port_colon);
            // Percent-encoded hosts are refused here too. An empty host passes and is judged at
            // the end, by scheme.
            for (char c : host) {
                if (!is_unreserved(c)) return fail("invalid character in host");
            }
            url.host = lower(host);
            if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
        }
        if (!port_text.empty()) {
            // Five digits at most keep std::stoi within range: "99999" converts and is then
            // refused as too large, and "00080" is read as 80.
            if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), is_digit)) {
                return fail("invalid port");
            }
            int port = std::stoi(std::string(port_text));
            if (port > 65535) return fail("port out of range");
            url.port = static_cast<std::uint16_t>(port);
        }
    } else {
        url.path = std::string(rest);
    }
    if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return fail("no host");
    return url;
}

std::uint16_t Url::port_or_default() const {
    if (port) return *port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

std::string Url::to_string() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        if (!userinfo.empty()) out += userinfo + "@";
        out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace util
