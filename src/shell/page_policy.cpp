/*
 * Builds the Content-Security-Policy text for the application's pages, letting in only the frame
 * origins that is_frame_origin accepts.
 */
#include "shell/page_policy.hpp"

#include <algorithm>
#include <cctype>

namespace shell {

std::string content_security_policy(std::vector<std::string> const& frame_origins,
                                    std::vector<std::string> const& script_hashes) {
    std::string scripts = "script-src 'self'";
    for (auto const& hash : script_hashes) scripts += " " + hash;
    std::string frames = "frame-src 'self'";
    // An origin that fails the check is left out, and the rest of the policy still stands.
    for (auto const& origin : frame_origins)
        if (is_frame_origin(origin)) frames += " " + origin;
    // Styles stay open to inline use: the interface sets element styles.
    return "default-src 'self'; " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; " +
           "connect-src 'self'; " + frames + "; object-src 'none'; base-uri 'self'; form-action 'self'";
}

bool is_frame_origin(std::string_view origin) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!origin.starts_with(prefix)) return false;
    // What follows the prefix must be one to five digits: 41234 passes, while 41234/ or an empty
    // port fails, so no space or semicolon gets into the policy this way.
    auto port = origin.substr(prefix.size());
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace shell
