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
    // Counts every closing of all tabs, so that a tab whose creation overlapped
    // one is closed too rather than left over the page.
    std::uint64_t tab_closings = 0;

    std::mutex tab_menu_label_mutex;
    std::optional<std::string> tab_menu_label;
    // Counts every change of the menu asked for, so that a menu whose making
    // overlapped a later show or hide is closed rather than left open.
    std::uint64_t tab_menu_changes = 0;

    std::mutex tab_menu_counter_mutex;
    std::uint64_t tab_menu_counter = 0;
};

}  // namespace browser
