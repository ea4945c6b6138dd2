#pragma once

// The tests' view of a program's dialogs as a screen reader has it, over the
// desktop's accessibility bus (AT-SPI): the texts a dialog shows and its
// buttons, which can be pressed as the user would. A program takes part only
// when started without NO_AT_BRIDGE=1.

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

// What one alert (a message dialog) shows: its texts and its buttons'
// labels, each in the order of the dialog's tree.
struct Alert {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;

    bool operator==(Alert const&) const = default;
};

class Accessibility {
public:
    // `bus_address`: the desktop's session bus, which starts the accessibility bus on demand.
    explicit Accessibility(std::string const& bus_address);
    ~Accessibility();
    Accessibility(Accessibility const&) = delete;
    Accessibility& operator=(Accessibility const&) = delete;

    // The alerts that process `pid` shows now.
    [[nodiscard]] std::vector<Alert> alerts(pid_t pid);
    // The labels of the items of every menu that process `pid` shows now.
    [[nodiscard]] std::vector<std::vector<std::string>> menus(pid_t pid);
    // Presses the button labelled `label` in one of its alerts; false when there is none.
    bool press(pid_t pid, std::string const& label);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
