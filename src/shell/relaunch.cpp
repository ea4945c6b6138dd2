#include "shell/relaunch.hpp"

#include "util/descriptor_limit.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace shell {

std::filesystem::path const& started_executable() {
    static std::filesystem::path const path = [] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path("/proc/self/exe") : resolved;
    }();
    return path;
}

std::string relaunch() {
    std::vector<char> cmdline;
    if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) cmdline.insert(cmdline.end(), buffer, buffer + n);
        std::fclose(file);
    }
    std::vector<char*> argv;
    for (std::size_t i = 0; i < cmdline.size(); i += std::strlen(&cmdline[i]) + 1) argv.push_back(&cmdline[i]);
    std::string program = started_executable().string();
    if (argv.empty()) argv.push_back(program.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // The new run starts as this one did, and raises the limit again itself.
    util::restore_given_descriptor_limit();
    execv(program.c_str(), argv.data());
    return std::string("failed to restart ") + program + ": " + std::strerror(errno);
}

}  // namespace shell
