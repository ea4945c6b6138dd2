#include "browser/tab_url.hpp"

#include "setup/text.hpp"
#include "util/quoted.hpp"

#include <arpa/inet.h>

namespace browser {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool forbidden_in_host(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    for (char forbidden : std::string_view("#%/:<>?@[\\]^|"))
        if (c == static_cast<unsigned char>(forbidden)) return true;
    return false;
}

// The reason a web address does not parse, checked from just after its "scheme:".
std::string web_address_problem(std::string_view rest) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    auto authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return "invalid IPv6 address";
        std::string literal(authority.substr(1, close - 1));
        in6_addr address{};
        if (inet_pton(AF_INET6, literal.c_str(), &address) != 1) return "invalid IPv6 address";
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return "invalid domain character";
        if (!after.empty()) port = after.substr(1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return "empty host";
    if (!host.starts_with('['))
        for (char c : host)
            if (forbidden_in_host(static_cast<unsigned char>(c))) return "invalid domain character";
    if (port.size() > 5) return "invalid port number";
    unsigned value = 0;
    for (char c : port) {
        if (!is_digit(c)) return "invalid port number";
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 65535) return "invalid port number";
    return {};
}

// Browsers drop leading and trailing controls and blanks before they parse.
std::string_view stripped(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    return url;
}

}  // namespace

std::string url_scheme(std::string_view url) {
    url = stripped(url);
    if (url.empty() || !is_alpha(url.front())) return {};
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') return setup::lower_ascii(url.substr(0, i));
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

Status parse_url(std::string_view url) {
    auto scheme = url_scheme(url);
    std::string problem;
    if (scheme.empty())
        problem = "relative URL without a base";
    else if (is_web_scheme(scheme))
        problem = web_address_problem(stripped(url).substr(scheme.size() + 1));
    if (problem.empty()) return {};
    return std::unexpected("invalid url " + util::quoted(url) + ": " + problem);
}

Status tab_may_open(std::string_view url) {
    if (auto parsed = parse_url(url); !parsed) return parsed;
    if (is_web_scheme(url_scheme(url)) || stripped(url) == "about:blank") return {};
    return std::unexpected("refused to open url with unexpected scheme: " + util::quoted(url));
}

bool tab_may_navigate(std::string_view url) {
    auto scheme = url_scheme(url);
    if (is_web_scheme(scheme)) return parse_url(url).has_value();
    return url == "about:blank" || url == "about:srcdoc" || scheme == "data" || scheme == "blob";
}

}  // namespace browser
