#pragma once

// Everything the command table calls in the setup module, and the one conversion of a
// worker's result into a command reply.

#include "setup/access.hpp"
#include "setup/auth_mode.hpp"
#include "setup/engine_login.hpp"
#include "setup/full_disk_access.hpp"
#include "setup/installers.hpp"
#include "setup/keys.hpp"
#include "setup/preflight.hpp"
#include "setup/tool_status.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <type_traits>

namespace setup {

// A worker's record as its JSON reply, or its failure text unchanged.
template <class T>
[[nodiscard]] Result<util::Json> json_result(Result<T> result) {
    if (!result) return std::unexpected(std::move(result).error());
    if constexpr (std::is_void_v<T>) {
        return util::Json(nullptr);
    } else if constexpr (std::is_same_v<T, bool>) {
        return util::Json(*result);
    } else {
        return to_json(*result);
    }
}

}  // namespace setup
