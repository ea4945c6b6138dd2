#pragma once

#include "util/result.hpp"

#include <string>
#include <vector>

namespace setup {

// Runs the unpacker with `args`, no input, both outputs captured. Start failure:
// "failed to unpack website AI runtime: " + the system's text; a non-zero exit: the
// last non-empty output line, else "failed to unpack website AI runtime".
[[nodiscard]] Status run_unpack(std::vector<std::string> const& args);

}  // namespace setup
