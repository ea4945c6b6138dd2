#pragma once

// The application's frame as a user meets it: the sign-in screen and the frame
// that replaces it ("Sign in" pressed in the real window; the offline mode's
// identity provider and opener do the rest), and a fresh home's setup dialog.

#include "e2e/desktop.hpp"

namespace e2e {

// What the page shows: the sign-in screen's parts and the frame's.
[[nodiscard]] Json screen(DesktopApp& app);
[[nodiscard]] bool shows_frame(Json const& shown);
// Presses "Sign in" on the sign-in screen and waits for the frame.
void sign_in_by_clicking(DesktopApp& app);
// Clicks the element that the XPath selects once it is there and nothing lies
// over it (the frame's entrance plays while the working set loads); false,
// with the driver's last refusal, when that never happens.
[[nodiscard]] bool click_when_clickable(DesktopApp& app, std::string const& path, std::string* refusal = nullptr);
// The title bar's version and update button as the page shows them.
[[nodiscard]] Json title_bar(DesktopApp& app);
// Closes the setup dialog that a fresh home shows once the builders' tools are
// in place (its builders still to connect).
[[nodiscard]] bool dismiss_setup_dialog(DesktopApp& app, std::string* refusal = nullptr);

}  // namespace e2e
