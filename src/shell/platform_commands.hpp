#pragma once

#include "shell/acl.hpp"
#include "shell/app.hpp"

#include <optional>

namespace shell {

class Core;

// Serves an admitted "plugin:<group>|<command>" request. Main thread; anything
// that waits (the opener, dialogs) answers later from another thread.
void handle_platform_command(App const& app, Core& core, PageRequest const& request, Admission const& admission,
                             std::optional<Json> const& payload, Reply reply);

// Whether the opener's scope lets `url` open, given the program named in `with`.
[[nodiscard]] bool opener_scope_allows(Scope const& scope, std::string_view url,
                                       std::optional<std::string> const& with);

}  // namespace shell
