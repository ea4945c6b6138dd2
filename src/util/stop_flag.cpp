#include "util/stop_flag.hpp"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace util {

StopFlag::StopFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopFlag::raise() {
    raised_ = true;
    if (!fd_) return;
    // Nobody reads the count, so it stays above zero and the descriptor readable.
    std::uint64_t const one = 1;
    (void)::write(fd_.get(), &one, sizeof one);
}

}  // namespace util
