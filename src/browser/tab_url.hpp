#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace browser {

// Reads an address as a browser's URL parser would, far enough to tell a web
// address from text that is none: a scheme, and for web schemes a host with a
// valid port. The failure is "invalid url " with the address quoted and the
// parser's reason. Any thread.
[[nodiscard]] Status parse_url(std::string_view url);

// Whether a tab is sent to this address: web pages (http and https, the demo
// preview server's included) and the blank page, never local files or scripts.
// The failure names the address. Any thread.
[[nodiscard]] Status tab_may_open(std::string_view url);

// Whether a tab's page, or a frame in it, may go to this address: as above,
// and the blank, inline, data and blob pages that frames of web pages hold.
[[nodiscard]] bool tab_may_navigate(std::string_view url);

// The URL's scheme, lower-cased; empty when it has none.
[[nodiscard]] std::string url_scheme(std::string_view url);

}  // namespace browser
