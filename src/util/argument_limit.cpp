#include "util/argument_limit.hpp"

#include <unistd.h>

namespace util {

std::size_t max_argument_bytes() {
    auto page = ::sysconf(_SC_PAGESIZE);
    return 32 * static_cast<std::size_t>(page > 0 ? page : 4096) - 1;
}

}  // namespace util
