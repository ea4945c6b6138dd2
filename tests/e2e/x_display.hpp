#pragma once

// The tests' view of the X display: finding a program's windows, their state
// and position, and acting as the user and the window manager would.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace e2e {

class XDisplay {
public:
    explicit XDisplay(std::string const& name);
    ~XDisplay();
    XDisplay(XDisplay const&) = delete;
    XDisplay& operator=(XDisplay const&) = delete;

    // A top-level window of process `pid` titled `title`.
    [[nodiscard]] std::optional<unsigned long> find_window(pid_t pid, std::string const& title);
    // Every such window.
    [[nodiscard]] std::vector<unsigned long> find_windows(pid_t pid, std::string const& title);
    [[nodiscard]] bool viewable(unsigned long window);
    [[nodiscard]] std::pair<int, int> position(unsigned long window);
    // Resizes a top-level window as a user dragging its edge would.
    void resize(unsigned long window, int width, int height);
    // A rectangle of a window as the display shows it, pixel by pixel.
    struct Grab {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
        // How a part of it looks: the mean brightness of its pixels (0 to
        // 255) and their standard deviation, near 0 where it is one flat colour.
        struct Shade {
            double mean = 0;
            double spread = 0;
        };
        [[nodiscard]] Shade shade(int x, int y, int part_width, int part_height) const;
    };
    [[nodiscard]] std::optional<Grab> grab(unsigned long window, int x, int y, int width, int height);
    // What a window manager sends when the user clicks the close button.
    void request_close(unsigned long window);
    void focus(unsigned long window);
    // Key presses and pointer moves through the XTEST extension, as from real
    // devices. `held` are keys held down around the press, such as "Control_L".
    void press_key(std::string const& keysym, std::vector<std::string> const& held = {});
    void move_pointer(int x, int y);
    void button(bool down);
    // A press and release of the secondary (right) button.
    void secondary_click();

private:
    ::_XDisplay* display_ = nullptr;
};

}  // namespace e2e
