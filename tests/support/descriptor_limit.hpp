#pragma once

// This process's soft limit of open descriptors for the length of a test.

#include <cstddef>
#include <filesystem>
#include <iterator>

#include <sys/resource.h>

namespace testing_support {

// Lowers this process's soft limit of open descriptors to `soft` (never above
// its hard limit) and puts the earlier one back when it goes.
class SoftDescriptorLimit {
public:
    explicit SoftDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        auto lowered = before_;
        lowered.rlim_cur = soft < before_.rlim_max ? soft : before_.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    SoftDescriptorLimit(SoftDescriptorLimit const&) = delete;
    SoftDescriptorLimit& operator=(SoftDescriptorLimit const&) = delete;

    [[nodiscard]] rlim_t hard() const { return before_.rlim_max; }

private:
    rlimit before_{};
};

// The descriptors this process holds open now.
inline std::size_t open_descriptors() {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    // Less the one the listing itself holds.
    return std::size_t(std::distance(entries, std::filesystem::directory_iterator())) - 1;
}

}  // namespace testing_support
