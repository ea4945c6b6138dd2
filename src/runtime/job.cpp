#include "runtime/job.hpp"

#include <cstdio>

namespace runtime {

std::string describe_exception(std::exception_ptr const& error) {
    if (!error) {
        return "no exception";
    }
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& caught) {
        return caught.what();
    } catch (...) {
        return "task ended with an exception that is not a std::exception";
    }
}

void run_job(Job& job) noexcept {
    try {
        job();
    } catch (...) {
        std::string const text = describe_exception(std::current_exception());
        std::fprintf(stderr, "runtime: a detached job failed: %s\n", text.c_str());
    }
}

}  // namespace runtime
