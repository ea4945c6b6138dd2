#pragma once

// The X desktop's system tray, as a panel that hosts no status-notifier items
// keeps one: it owns the screen's tray selection and notes the windows of the
// icons that ask it to dock them. It embeds none of them.

#include <chrono>
#include <optional>
#include <string>

struct _XDisplay;

namespace e2e {

class SystemTray {
public:
    explicit SystemTray(std::string const& display_name);
    ~SystemTray();
    SystemTray(SystemTray const&) = delete;
    SystemTray& operator=(SystemTray const&) = delete;

    // The window of the first icon that asked to dock, once one has.
    [[nodiscard]] std::optional<unsigned long> wait_for_icon(std::chrono::milliseconds limit);

private:
    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long opcode_ = 0;
};

}  // namespace e2e
