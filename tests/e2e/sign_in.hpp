#pragma once

// Signing in as a user does: the stand-in identity provider on 127.0.0.1, the
// stand-in system opener that follows its redirects as a browser would, and
// the sign-in screen's button pressed in the real window.

#include "e2e/desktop.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The project's own Node.js when it is installed, else the system's.
[[nodiscard]] std::filesystem::path node_program();

// The stand-in identity provider as a child process on 127.0.0.1.
class IdentityProvider {
public:
    explicit IdentityProvider(Desktop& desktop);

    [[nodiscard]] Json stats() const;
    // What points the application's sign-in and its system opener here.
    [[nodiscard]] Environment settings(Desktop& desktop) const;
    // Every address the opener was given.
    [[nodiscard]] std::vector<std::string> opened() const;
    [[nodiscard]] std::string const& url() const { return url_; }

private:
    ChildProcess process_;
    std::string url_;
    std::filesystem::path opener_log_;
};

// What the page shows: the sign-in screen's parts and the frame's.
[[nodiscard]] Json screen(DesktopApp& app);
[[nodiscard]] bool shows_frame(Json const& shown);
// Presses "Sign in" on the sign-in screen and waits for the frame.
void sign_in_by_clicking(DesktopApp& app);

}  // namespace e2e
