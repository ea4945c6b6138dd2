// How much the preview server may hold under a process's limit of open
// descriptors: within a quarter of it, and no more than serves a preview.

#include "preview/preview_limits.hpp"

#include <gtest/gtest.h>

namespace {

struct LimitCase {
    rlim_t descriptors;
    std::size_t connections;
    std::size_t threads;
};

// At most its own 5, 5 for each thread and 2 for each connection.
rlim_t most_held(preview::PreviewLimits const& limits) {
    return 5 + 5 * limits.threads + 2 * limits.connections;
}

}  // namespace

TEST(PreviewLimits, AllTheServerHoldsStaysWithinAQuarterOfTheDescriptorLimit) {
    LimitCase const cases[] = {
        {128, 8, 2},     {256, 19, 4},     {1024, 85, 16},     {2048, 173, 32},          {4096, 349, 64},
        {8192, 512, 64}, {20000, 512, 64}, {1048576, 512, 64}, {RLIM_INFINITY, 512, 64},
    };
    for (auto const& c : cases) {
        auto limits = preview::preview_limits(c.descriptors);
        EXPECT_EQ(limits.connections, c.connections) << c.descriptors;
        EXPECT_EQ(limits.threads, c.threads) << c.descriptors;
        EXPECT_LE(most_held(limits), c.descriptors / 4) << c.descriptors;
    }
}

TEST(PreviewLimits, AFewDescriptorsStillServeOneConnectionAtATime) {
    for (rlim_t descriptors : {rlim_t(0), rlim_t(16), rlim_t(64)}) {
        auto limits = preview::preview_limits(descriptors);
        EXPECT_EQ(limits.connections, 1u) << descriptors;
        EXPECT_EQ(limits.threads, 2u) << descriptors;
    }
}
