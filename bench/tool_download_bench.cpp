// One tool archive download through the installers' download path, and the process's
// peak memory (RSS) beside the archive's size. Run once per size: the peak is the
// process's whole life. Prints its figures; asserts nothing.
//
// Usage: tool_download_bench URL TARGET SHA256 [--in-memory]
// --in-memory takes the archive whole into memory first, as downloads once did.

#include "setup/download.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace {

double peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tool_download_bench URL TARGET SHA256 [--in-memory]\n");
        return 2;
    }
    std::string const url = argv[1];
    std::filesystem::path const target = argv[2];
    std::string const expected = argv[3];
    bool const in_memory = argc > 4 && std::string_view(argv[4]) == "--in-memory";
    double const before = peak_rss_mib();
    auto const limit = std::chrono::minutes(30);

    auto const start = std::chrono::steady_clock::now();
    std::string failure;
    if (in_memory) {
        auto bytes = setup::http_get_bytes(url, limit);
        if (!bytes)
            failure = bytes.error();
        else if (auto verified = setup::verify_sha256(*bytes, expected); !verified)
            failure = verified.error();
    } else if (auto done = setup::download_verified(url, target, expected, limit); !done) {
        failure = done.error();
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!failure.empty()) {
        std::fprintf(stderr, "download failed: %s\n", failure.c_str());
        return 1;
    }
    std::string on_disk;
    if (!in_memory) {
        std::error_code error;
        on_disk = ", " + std::to_string(std::filesystem::file_size(target, error) >> 20) + " MiB on disk";
    }
    std::printf("%-9s peak RSS %7.1f MiB (%.1f MiB before the download), %.1f s%s\n",
                in_memory ? "in memory" : "streamed", peak_rss_mib(), before, seconds, on_disk.c_str());
    return 0;
}
