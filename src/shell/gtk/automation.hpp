#pragma once

namespace shell::gtk {

// Whether the process was started with --automation: WebKitWebDriver starts
// the application so and then drives its main web view. The entry point takes
// no arguments, so the command line is read from the process itself.
[[nodiscard]] bool automation_requested();

}  // namespace shell::gtk
