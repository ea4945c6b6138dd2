#pragma once

// A user at the window: finds what is on screen by XPath, clicks and types as
// a pointer and a keyboard would, and reads what the screen says.

#include "e2e/desktop.hpp"

#include <chrono>
#include <string>

namespace e2e {

// WebDriver's codes of two keys.
inline std::string const enter_key = "\uE007";
inline std::string const escape_key = "\uE00C";

class User {
public:
    // `reading` is the CSS selector of what the user reads, such as "main" to
    // leave the rail and title strip out (the whole page where nothing matches).
    explicit User(DesktopApp& app, std::string reading = "body");
    // The same user at the application's next start.
    void use(DesktopApp& app) { app_ = &app; }
    WebDriverSession& page() { return app_->page(); }

    // The first element `path` selects, once there is one.
    std::string find(std::string const& path, std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Clicks the element `path` selects once it is there and nothing lies over
    // it: a closing popover or dialog may for a moment.
    void click(std::string const& path);
    // Clicks the button labelled `label` inside `scope` (the whole page when empty).
    void press(std::string const& label, std::string const& scope = "");
    void type(std::string const& path, std::string const& words);
    // Types `words` into the field in place of what it holds.
    void replace(std::string const& path, std::string const& words);
    [[nodiscard]] std::string text();
    [[nodiscard]] bool reads(std::string const& words);
    void wait_for_text(std::string const& words, std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Opens a section from the primary rail.
    void go_to(std::string const& section);
    [[nodiscard]] bool dialog_open();

private:
    DesktopApp* app_;
    std::string reading_;
};

}  // namespace e2e
