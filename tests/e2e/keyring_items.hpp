#pragma once

// The application's items in a Secret Service reached by the address of its bus (the
// desktop's keyring, or the offline mode's own), as the application stores them: a
// generic password under its schema, addressed by service and account. Read and
// written with libsecret's own command line, secret-tool.

#include <optional>
#include <string>

namespace e2e {

// Creates the item, or replaces the one of that service and account.
void store_keyring_item(std::string const& bus_address, std::string const& service, std::string const& account,
                        std::string const& secret);
// The item's secret; nothing when there is no such item.
[[nodiscard]] std::optional<std::string> find_keyring_item(std::string const& bus_address, std::string const& service,
                                                           std::string const& account);

}  // namespace e2e
