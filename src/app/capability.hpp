#pragma once

#include "shell/acl.hpp"
#include "util/result.hpp"

namespace app {

// The permissions the main window's interface is granted, resolved into the
// authority's tables: 103 platform commands, each with one local grant bound to
// the window "main", and the opener's URL scope.
[[nodiscard]] Result<shell::Authority> build_authority();

}  // namespace app
