#pragma once

#include <optional>

#include <sys/resource.h>

namespace util {

// Raises this process's soft limit of open descriptors to its hard limit, so
// that a burst of connections or files cannot starve the rest of its work.
// The soft limit it was given is kept for the programs it starts, which may
// not expect more (select() stops at 1024). Call once at start-up, before any
// thread.
void raise_descriptor_limit();

// The soft limit of open descriptors a started program gets: the one this
// process was given, once it has raised its own; nothing while it has not
// (a program then inherits this process's own). Any thread.
[[nodiscard]] std::optional<rlim_t> given_descriptor_limit();

// Puts the soft limit this process was given back in place, for an exec of
// itself that raises it again. Any thread.
void restore_given_descriptor_limit();

// This process's soft limit of open descriptors now. Any thread.
[[nodiscard]] rlim_t descriptor_limit();

}  // namespace util
