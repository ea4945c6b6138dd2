#pragma once

// A status-notifier watcher on the tests' private session bus, as a desktop
// panel has one: status-bar items register with it, and the tests read an
// item's properties and menu and choose menu entries over D-Bus, as the panel
// does when the user clicks.

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct ItemAddress {
    std::string bus_name;
    std::string object_path;
};

struct MenuEntry {
    int id = 0;
    std::string label;
    bool enabled = true;
    bool separator = false;
    bool visible = true;
};

class StatusNotifierWatcher {
public:
    explicit StatusNotifierWatcher(std::string const& bus_address);
    ~StatusNotifierWatcher();

    // How many items have registered so far.
    [[nodiscard]] std::size_t registrations() const;
    // The item registered after the first `seen` registrations.
    [[nodiscard]] std::optional<ItemAddress> wait_for_item(std::size_t seen, std::chrono::milliseconds limit);

    // The item's org.kde.StatusNotifierItem properties that are text, numbers
    // or booleans.
    [[nodiscard]] nlohmann::json properties(ItemAddress const& item);
    // The entries of the item's menu, top level, in order.
    [[nodiscard]] std::vector<MenuEntry> menu(ItemAddress const& item);
    // Chooses the visible entry with this label; false when there is none.
    bool choose(ItemAddress const& item, std::string const& label);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
