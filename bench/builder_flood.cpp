// The window while a builder prints a flood: the real application on a private
// desktop, signed in through the offline stand-ins, Build Studio open on the job. A
// stand-in builder prints 200,000 lines, then one line of 100 MB, then 50 MB of
// random bytes, one job each. For each it prints how long after the builder's exit
// the screen showed the job's end, the slowest command round trip of the page
// during the flood, the longest the page went without drawing a frame, and the peak
// memory of the application and of its web process beside their idle figures.
//
// Aim: the end shown within 2 s of the exit, no round trip over 0.5 s, each process
// within 200 MB of its idle memory.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/job_cards.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Json;

// Waits for a `go` file, prints what `mode` names, notes the moment it is done
// (nanoseconds since the epoch) in `exited`, and exits 0.
constexpr char builder_script[] = R"(#!/bin/sh
here=$(dirname "$0")
mode=$(cat "$here/mode")
while [ ! -e "$here/go" ]; do sleep 0.05; done
rm -f "$here/go"
case "$mode" in
  lines) seq -f 'line %.0f of a verbose install: resolving, fetching and linking packages' 1 200000 ;;
  long) head -c 100000000 /dev/zero | tr '\0' a; echo ;;
  random) head -c 50000000 /dev/urandom ;;
esac
date +%s%N > "$here/exited.tmp"
mv "$here/exited.tmp" "$here/exited"
exit 0
)";

// Runs in the page: a command round trip after another, 20 ms apart, and a watch of
// every frame, until the log's last row says the build finished.
constexpr char page_probe[] = R"(
const state = { slowest: 0, trips: 0, gap: 0, end: null, running: true };
window.__flood = state;
const body = () => document.querySelector("[data-testid=job-log-body]");
let last = performance.now();
const frame = () => {
  const now = performance.now();
  state.gap = Math.max(state.gap, now - last);
  last = now;
  const row = body() && body().lastElementChild;
  if (state.end === null && row && row.textContent.startsWith("✓ build finished")) state.end = Date.now();
  if (state.running) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
// A trip counts from when it was due, so a page too busy to even send it shows too.
(async () => {
  let due = performance.now();
  while (state.running) {
    await window.__ZANDREL__.invoke("plugin:app|version");
    state.slowest = Math.max(state.slowest, performance.now() - due);
    state.trips += 1;
    due = performance.now() + 20;
    await new Promise((done) => setTimeout(done, 20));
  }
})();
)";

std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(fs::path const& path, std::string const& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM); 0 when the process is gone.
long status_kb(pid_t pid, std::string const& field) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// The web process the application started.
pid_t web_process_of(pid_t app) {
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = read_file(entry.path() / "stat");
        auto name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == app) return std::stoi(name);
    }
    throw std::runtime_error("the application has no web process");
}

// The highest resident memory of the processes from now on, sampled and taken from
// the kernel's own high-water mark (reset at the start).
class PeakMemory {
public:
    explicit PeakMemory(std::vector<pid_t> pids) : pids_(std::move(pids)), peaks_(pids_.size(), 0) {
        for (auto pid : pids_) write_file("/proc/" + std::to_string(pid) + "/clear_refs", "5");
        sampler_ = std::thread([this] {
            while (!done_) {
                sample("VmRSS");
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~PeakMemory() { stop(); }
    // Peak per process, in MB.
    std::vector<double> stop() {
        if (!done_.exchange(true)) sampler_.join();
        sample("VmHWM");
        std::vector<double> mb;
        for (auto kb : peaks_) mb.push_back(double(kb) / 1024);
        return mb;
    }

private:
    void sample(std::string const& field) {
        for (std::size_t i = 0; i < pids_.size(); ++i) peaks_[i] = std::max(peaks_[i], status_kb(pids_[i], field));
    }
    std::vector<pid_t> pids_;
    std::vector<long> peaks_;
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

Json ok(e2e::DesktopApp& app, std::string const& command, Json const& args = Json::object()) {
    auto answer = e2e::invoke_and_wait(app.page(), command, args);
    if (answer["ok"] != true) throw std::runtime_error(command + ": " + answer.dump() + "; see " + app.log().string());
    return answer["value"];
}

template <class Condition>
void wait_until(Condition condition, std::chrono::seconds bound, std::string const& what) {
    auto give_up = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("gave up waiting for " + what);
        std::this_thread::sleep_for(100ms);
    }
}

struct Flood {
    std::string mode;
    std::string what;
    std::string prospect;
};

}  // namespace

int main() try {
    auto& desktop = e2e::Desktop::shared();
    e2e::SecretService keyring(desktop);
    e2e::OfflineServices services(desktop);
    auto folder = desktop.root() / "flood-builder";
    fs::create_directories(folder);
    auto builder = folder / "builder.sh";
    write_file(builder, builder_script);
    fs::permissions(builder, fs::perms(0755));
    auto settings = services.settings();
    settings["ZANDREL_CLAUDE_BIN"] = builder.string();
    e2e::DesktopApp app(desktop, settings);
    auto& page = app.page();
    for (auto tool : {"node", "claude", "codex", "ollama"}) {
        auto installed = ok(app, "tool_install", {{"name", tool}});
        if (installed["ok"] != true) throw std::runtime_error(std::string(tool) + ": " + installed.dump());
    }
    e2e::sign_in_by_clicking(app);
    e2e::click(page, "//nav[@aria-label='Primary']//button[@aria-label='Build Studio']");
    std::this_thread::sleep_for(2s);  // the screen settles before the idle figures

    auto web = web_process_of(app.app_pid());
    double const idle_app = double(status_kb(app.app_pid(), "VmRSS")) / 1024;
    double const idle_web = double(status_kb(web, "VmRSS")) / 1024;
    std::printf("idle: application %.0f MB, web process %.0f MB\n\n", idle_app, idle_web);
    std::printf("%-28s %12s %10s %14s %12s %12s %12s %12s\n", "builder printed", "printing_s", "end_ms",
                "slowest_rt_ms", "frame_gap_ms", "app_peak_mb", "web_peak_mb", "over_idle_mb");

    std::vector<Flood> const floods{{"lines", "200,000 lines", "Flood of lines"},
                                    {"long", "one line of 100 MB", "One long line"},
                                    {"random", "50 MB of random bytes", "Random bytes"}};
    int index = 0;
    for (auto const& flood : floods) {
        ++index;
        write_file(folder / "mode", flood.mode);
        fs::remove(folder / "exited");
        ok(app, "build_start",
           {{"requests", Json::array({{{"prospectId", "flood-" + flood.mode}, {"prospectName", flood.prospect}}})},
            {"provider", "claude"},
            {"reasoning", "high"},
            {"designTier", "premium"}});
        e2e::click(page, e2e::job_card(flood.prospect));
        wait_until(
            [&] { return e2e::log_text(page, flood.prospect).find("waiting for CLI output") != std::string::npos; },
            120s, "the builder to start");

        page.run(page_probe);
        PeakMemory memory({app.app_pid(), web});
        auto go = std::chrono::steady_clock::now();
        write_file(folder / "go", "");
        wait_until([&] { return fs::exists(folder / "exited"); }, 600s, "the builder to exit");
        auto printing = std::chrono::duration<double>(std::chrono::steady_clock::now() - go).count();
        auto exited_ms = std::stoll(read_file(folder / "exited")) / 1'000'000;
        wait_until([&] { return page.run("return window.__flood.end !== null;") == true; }, 600s,
                   "the screen to show the job's end");
        auto figures = page.run("window.__flood.running = false; return window.__flood;");
        auto peaks = memory.stop();
        auto end_ms = figures["end"].get<long long>() - exited_ms;
        std::printf("%-28s %12.1f %10lld %14.0f %12.0f %12.0f %12.0f %5.0f / %-5.0f\n", flood.what.c_str(), printing,
                    end_ms, figures["slowest"].get<double>(), figures["gap"].get<double>(), peaks[0], peaks[1],
                    peaks[0] - idle_app, peaks[1] - idle_web);
        e2e::keep_page_picture(page, "builder-flood-" + std::to_string(index) + "-" + flood.mode + ".png");
    }
    std::printf(
        "\nend_ms: from the builder's exit to the screen showing the job's end; slowest_rt_ms: the slowest of\n"
        "the page's command round trips (one due every 20 ms, timed from when it was due) from the start\n"
        "of the flood to that moment;\n"
        "frame_gap_ms: the longest time without a frame; over_idle_mb: the application's and the web\n"
        "process's peak above their idle memory. Aim: end within 2,000 ms, round trips within 500 ms,\n"
        "each process within 200 MB of idle.\n");
    return 0;
} catch (std::exception const& error) {
    std::fprintf(stderr, "builder_flood: %s\n", error.what());
    return 1;
}
