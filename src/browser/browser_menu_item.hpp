#pragma once

#include <cstdint>
#include <string>

namespace browser {

// One row of the in-app browser's tab menu.
struct BrowserMenuItem {
    std::string id;
    std::string title;
    std::uint64_t ordinal = 0;
    bool active = false;
};

}  // namespace browser
