#pragma once

#include <string_view>

namespace shell {

// Whether the application's own view, or a frame inside it, may start going to
// `url`. The view's page is always one of the application's own; frames may
// also hold a blank or inline page. Which of the two a navigation is, only the
// load that follows tells: a top-level load of anything but the application's
// own pages is stopped there (app_view_may_show). Any thread.
[[nodiscard]] bool app_view_may_navigate(std::string_view url);

// Whether the application's own view may show `url` as its page. Any thread.
[[nodiscard]] bool app_view_may_show(std::string_view url);

}  // namespace shell
