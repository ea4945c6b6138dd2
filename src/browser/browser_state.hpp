#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace browser {

// The in-app browser's managed state; each field behind its own lock.
struct BrowserState {
    std::mutex tab_labels_mutex;
    std::vector<std::string> tab_labels;  // open tab web views, in creation order

    std::mutex tab_menu_label_mutex;
    std::optional<std::string> tab_menu_label;

    std::mutex tab_menu_counter_mutex;
    std::uint64_t tab_menu_counter = 0;
};

}  // namespace browser
