#pragma once

#include <cstddef>

#include <sys/resource.h>

namespace preview {

// How much the preview server may hold at once.
struct PreviewLimits {
    // Connections held at once. A new one beyond it takes the place of the
    // connection that has waited longest for its client; with none waiting,
    // it is closed unanswered.
    std::size_t connections = 0;
    // Threads at most: the one that waits on the shared set, and the others answer.
    std::size_t threads = 0;
};

// The limits under a process limit of `descriptors` open descriptors: all the
// server may hold stays within a quarter of it, so that the rest of the
// application can always open files and start programs however many clients
// come. Any thread.
[[nodiscard]] PreviewLimits preview_limits(rlim_t descriptors);

}  // namespace preview
