#include "preview/preview_limits.hpp"

#include <algorithm>

namespace preview {
namespace {

// What the server holds: its own five (the listener, the shared set and three
// event counters); for each answering thread its two sets and, while it
// accepts or answers, up to three more (a connection not yet admitted, the
// demo's folder and a name looked up in it); for each connection its socket
// and the file it serves.
constexpr rlim_t own_descriptors = 5;
constexpr rlim_t thread_descriptors = 5;
constexpr rlim_t connection_descriptors = 2;

// Beyond these more would serve a preview no better.
constexpr rlim_t most_connections = 512;
constexpr rlim_t most_threads = 64;

}  // namespace

PreviewLimits preview_limits(rlim_t descriptors) {
    auto budget = descriptors == RLIM_INFINITY ? RLIM_INFINITY : descriptors / 4;
    auto threads = std::clamp<rlim_t>(budget / 16, 2, most_threads);
    auto taken = own_descriptors + thread_descriptors * threads;
    auto connections = budget > taken ? (budget - taken) / connection_descriptors : 0;
    return {.connections = std::size_t(std::clamp<rlim_t>(connections, 1, most_connections)),
            .threads = std::size_t(threads)};
}

}  // namespace preview
