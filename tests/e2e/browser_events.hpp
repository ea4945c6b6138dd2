#pragma once

// The in-app browser's events as the application's page hears them.

#include "e2e/desktop.hpp"

namespace e2e {

// Subscribes the page to "browser:navigated" and "browser:tab-menu"; what it
// hears from then on collects in the page.
void record_browser_events(DesktopApp& app);

// Every event heard since, in order: {event, payload} each.
[[nodiscard]] Json browser_events(DesktopApp& app);

}  // namespace e2e
