#pragma once

#include <cstddef>

namespace util {

// The most bytes one argument of a new process may hold: the kernel takes 32 pages
// for each, its ending NUL included (131,071 bytes with 4 KiB pages). A longer one
// keeps the program from starting at all.
[[nodiscard]] std::size_t max_argument_bytes();

}  // namespace util
