#pragma once

#include <string_view>

namespace shell {

// Whether the application's own view may show `url`: only the application's
// own pages. Links and scripts that would take it to an outside site are
// refused; the interface opens those in the in-app browser or the system's.
// Any thread.
[[nodiscard]] bool app_view_may_show(std::string_view url);

}  // namespace shell
