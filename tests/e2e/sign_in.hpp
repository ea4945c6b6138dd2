#pragma once

// The sign-in screen as a user meets it: what the page shows of it and of the
// frame that replaces it, and the "Sign in" button pressed in the real window
// (the offline mode's identity provider and opener do the rest).

#include "e2e/desktop.hpp"

namespace e2e {

// What the page shows: the sign-in screen's parts and the frame's.
[[nodiscard]] Json screen(DesktopApp& app);
[[nodiscard]] bool shows_frame(Json const& shown);
// Presses "Sign in" on the sign-in screen and waits for the frame.
void sign_in_by_clicking(DesktopApp& app);

}  // namespace e2e
