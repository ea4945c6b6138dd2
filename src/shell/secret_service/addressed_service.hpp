#pragma once

// A Secret Service on the bus at a D-Bus address rather than on the session bus: the
// offline mode keeps a keyring of its own there, so that trying it never touches the
// desktop's keyring while the rest of the application stays on the desktop's bus.

#include "util/result.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace shell {

struct ServiceUnref {
    void operator()(SecretService* service) const { g_object_unref(service); }
};
using ServiceOwner = std::unique_ptr<SecretService, ServiceUnref>;

// The service on the bus at `address`, with a session for secrets open; or the message
// of why it cannot be reached. Any thread.
[[nodiscard]] Result<ServiceOwner> addressed_service(std::string const& address);

}  // namespace shell
