#pragma once

#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The system's credential store (the Secret Service on Linux): generic
// password items addressed by service and account. Any thread; each call
// blocks while the store answers. Secrets never go to a plain file or a log.
// The Secret Service is the session bus's, or the one on the bus that the
// setting SECRET_SERVICE_BUS names (a D-Bus address).

// The item's secret, or nothing when there is no such item.
[[nodiscard]] Result<std::optional<std::string>> credential_get(std::string_view service, std::string_view account);
[[nodiscard]] Status credential_set(std::string_view service, std::string_view account, std::string_view secret);
// A missing item counts as deleted.
[[nodiscard]] Status credential_delete(std::string_view service, std::string_view account);

}  // namespace shell
