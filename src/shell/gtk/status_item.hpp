#pragma once

#include "shell/platform.hpp"

#include <functional>
#include <memory>
#include <string>

namespace shell::gtk {

// One AppIndicator status-notifier item. The item's title is drawn as the
// indicator's label beside the icon and its tooltip becomes the indicator's
// title, which hosts show on hover. Main thread.
class StatusItem {
public:
    using OnChosen = std::function<void(std::string const& item_id)>;

    [[nodiscard]] static Result<std::unique_ptr<StatusItem>> create(TraySpec const& spec, OnChosen on_chosen);
    ~StatusItem();
    StatusItem(StatusItem const&) = delete;
    StatusItem& operator=(StatusItem const&) = delete;

    [[nodiscard]] std::string const& id() const;
    // Replaces the menu, then sets title and tooltip.
    void apply(TraySpec const& spec);

private:
    struct Impl;
    explicit StatusItem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell::gtk
