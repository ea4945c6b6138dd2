#include "util/descriptor_limit.hpp"

#include <algorithm>
#include <atomic>

namespace util {
namespace {

// RLIM_INFINITY while the limit has not been raised: a raised one was below the hard limit.
std::atomic<rlim_t> given_soft_limit = RLIM_INFINITY;

}  // namespace

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    auto given = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Kept as it was when the system refuses; there is nothing to give back then.
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) given_soft_limit = given;
}

std::optional<rlim_t> given_descriptor_limit() {
    auto given = given_soft_limit.load();
    if (given == RLIM_INFINITY) return std::nullopt;
    return given;
}

void restore_given_descriptor_limit() {
    auto given = given_descriptor_limit();
    rlimit limit{};
    if (!given || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::min(*given, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) given_soft_limit = RLIM_INFINITY;
}

rlim_t descriptor_limit() {
    rlimit limit{};
    // Never refused for this resource; the usual desktop limit stands in all the same.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur;
}

}  // namespace util
