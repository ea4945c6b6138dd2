// The dispatcher's cost per command on the headless shell: a page's request
// through admission, argument reading and the reply, as a median over many
// sequential calls. Prints its figures; asserts nothing.

#include "support/running_app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median_micros(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <class Call>
std::vector<double> measure(int calls, Call&& call) {
    std::vector<double> samples;
    samples.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        call();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

}  // namespace

int main() {
    constexpr int calls = 10000;
    testing_support::RunningApp running;
    auto& page = running.platform();

    // Rejected while reading its argument: admission + reading + reply, no worker.
    auto rejected = measure(calls, [&] {
        (void)page.send_raw("build_set_concurrency", R"({"value":"3"})", "main", "main",
                            "zandrel://localhost/index.html");
    });
    // Refused at admission, from a tab's remote page.
    auto refused = measure(
        calls, [&] { (void)page.send_raw("build_list", "{}", "main", "zandrel-browser-1", "https://example.test/"); });
    // A platform command answered by the shell itself.
    auto platform = measure(calls, [&] {
        (void)page.send_raw("plugin:app|version", "{}", "main", "main", "zandrel://localhost/index.html");
    });
    // The loop hand-over alone: the floor under every page request here.
    auto floor = measure(calls, [&] { page.sync([] {}); });

    std::printf("dispatcher, %d sequential calls each, median per call:\n", calls);
    std::printf("  own command, argument rejected (serial thread): %8.2f us\n", median_micros(rejected));
    std::printf("  own command refused at admission:                %8.2f us\n", median_micros(refused));
    std::printf("  platform command plugin:app|version:             %8.2f us\n", median_micros(platform));
    std::printf("  loop hand-over alone (floor):                    %8.2f us\n", median_micros(floor));
    return 0;
}
