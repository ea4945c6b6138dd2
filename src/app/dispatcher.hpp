#pragma once

#include "shell/app.hpp"

namespace app {

// Takes one call of an own command. Returns false, leaving the call untouched,
// for a name that is not one of the 49. Synchronous commands run one at a
// time in order of arrival on one serial thread (never the main thread); data
// engine runs and tool installs on the blocking pool beside them; the commands
// that wait for the system opener in order on a thread of their own; asynchronous
// ones as tasks. Either way the call is answered later.
bool invoke_handler(shell::App const& app, shell::Invoke& call);

}  // namespace app
