// Build Studio's job runner and journal, measured on the headless shell:
// - 100 jobs of a stand-in builder that sleeps a fixed time, at concurrency 8,
//   beside the ideal (13 rounds of the sleep) and beside `xargs -P 8` running
//   the same builder 100 times, and how long the one start of the 100 takes;
// - the cost of one job status change (the caller's time: table, status-bar
//   menu, event, journal) with 100, 1,000 and 10,000 jobs in the journal, and
//   how long the journal then takes to hold the last change.
// Prints its figures; asserts nothing. Usage: build_jobs_bench WORK_FOLDER.

#include "build_studio/build_state.hpp"
#include "build_studio/job_runner.hpp"
#include "support/running_app.hpp"
#include "util/files.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double builder_sleep_seconds = 0.5;
constexpr int job_count = 100;
constexpr int concurrency = 8;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands every report to the application's sink and counts the jobs that ended.
class CountingSink final : public build::EventSink {
public:
    explicit CountingSink(shell::App const& app) : app_sink_(app) {}
    void log(std::string const& job_id, std::string_view stream, std::string const& line) override {
        app_sink_.log(job_id, stream, line);
    }
    void status(build::JobInfo const& job) override {
        app_sink_.status(job);
        if (job.status != build::status_succeeded && job.status != build::status_failed) return;
        std::lock_guard lock(mutex_);
        ended_.insert(job.id);
        changed_.notify_all();
    }
    void wait_for_ended(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_.size() >= count; });
    }

private:
    build::AppEventSink app_sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> ended_;
};

build::Settings stand_in_builder(fs::path const& program) {
    build::Settings settings;
    settings.claude_bin = program.string();  // not the bare name: no access check, no engine runs
    settings.codex_bin = program.string();
    return settings;
}

void write_executable(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    (void)util::write_file(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

void run_pool(testing_support::RunningApp& running, fs::path const& work) {
    auto builder = work / "builder.sh";
    std::ostringstream sleep_text;
    sleep_text << builder_sleep_seconds;
    write_executable(builder, "#!/bin/sh\nsleep " + sleep_text.str() + "\n");

    auto data = work / "pool/data";
    auto sites = work / "pool/sites";
    fs::create_directories(work / "pool/repo");
    fs::create_directories(sites);
    auto sink = std::make_shared<CountingSink>(running.app());
    auto state = build::BuildState::create(sink, concurrency, work / "pool/repo", data, stand_in_builder(builder));
    if (auto set = state.set_output_root(sites.string()); !set) {
        std::fprintf(stderr, "output folder: %s\n", set.error().c_str());
        std::exit(1);
    }

    std::vector<build::BuildRequest> requests;
    for (int i = 0; i < job_count; ++i) requests.push_back({"p-" + std::to_string(i), "Shop " + std::to_string(i)});
    auto start = Clock::now();
    if (auto started = build::start_all(state, requests, "claude", "high", "premium"); !started) {
        std::fprintf(stderr, "start: %s\n", started.error().c_str());
        std::exit(1);
    }
    double start_call = seconds_since(start);
    sink->wait_for_ended(job_count);
    double ours = seconds_since(start);
    state.shutdown();

    start = Clock::now();
    auto command = "seq " + std::to_string(job_count) + " | xargs -P " + std::to_string(concurrency) + " -n 1 '" +
                   builder.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xargs run failed\n");
    double xargs = seconds_since(start);

    int rounds = (job_count + concurrency - 1) / concurrency;
    double ideal = rounds * builder_sleep_seconds;
    std::printf("%d jobs of a builder sleeping %.2f s, concurrency %d:\n", job_count, builder_sleep_seconds,
                concurrency);
    std::printf("  starting them (one call, the journal on disk): %7.1f ms\n", start_call * 1000);
    std::printf("  job runner:       %7.2f s\n", ours);
    std::printf("  ideal (%d rounds): %7.2f s\n", rounds, ideal);
    std::printf("  xargs -P %d:       %7.2f s\n", concurrency, xargs);
    std::printf("  runner / ideal %.3f, runner / xargs %.3f\n", ours / ideal, ours / xargs);
}

// A journal of `count` finished jobs, as the application writes it.
void write_journal(fs::path const& path, std::size_t count, std::string const& output_root) {
    std::vector<build::JobInfo> jobs;
    jobs.reserve(count);
    for (std::size_t seq = 1; seq <= count; ++seq)
        jobs.push_back({.id = "job-" + std::to_string(seq),
                        .seq = seq,
                        .prospect_id = "prospect-" + std::to_string(seq),
                        .prospect_name = "Harbour Bakery " + std::to_string(seq),
                        .status = std::string(build::status_succeeded),
                        .exit_code = 0,
                        .provider = "claude",
                        .reasoning = "high",
                        .design_tier = "premium",
                        .output_root = output_root,
                        .session_id = "c0ffee00-0000-4000-8000-" + std::string(12 - std::to_string(seq).size(), '0') +
                                      std::to_string(seq),
                        .previous_demo_id = "demo-" + std::to_string(seq)});
    (void)build::save_journal(path, jobs);
}

// The journal on disk holds the job's last change. Looks at the text only: reading
// the whole journal back would cost more than writing it.
bool journal_shows(fs::path const& journal, std::string const& job_id, int exit_code) {
    auto text = util::read_file(journal);
    if (!text) return false;
    auto at = text->rfind("\"id\": \"" + job_id + "\"");
    return at != std::string::npos &&
           text->find("\"exitCode\": " + std::to_string(exit_code) + ",", at) != std::string::npos;
}

void status_change_cost(testing_support::RunningApp& running, fs::path const& work, std::size_t count) {
    auto folder = work / ("history-" + std::to_string(count));
    auto data = folder / "data";
    fs::create_directories(folder / "repo");
    write_journal(data / build::journal_file_name, count, (folder / "sites").string());

    auto start = Clock::now();
    auto sink = std::make_shared<CountingSink>(running.app());
    auto state = build::BuildState::create(sink, 3, folder / "repo", data, stand_in_builder("/bin/true"));
    double startup = seconds_since(start);

    // The newest job changes back and forth, as a running job's record does.
    constexpr int changes = 200;
    auto const job_id = "job-" + std::to_string(count);
    std::vector<double> samples;
    samples.reserve(changes);
    for (int i = 0; i < changes; ++i) {
        auto status = i % 2 == 0 ? build::status_failed : build::status_succeeded;
        auto begin = Clock::now();
        build::update_status(state, job_id, status, i, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    auto after = Clock::now();
    while (!journal_shows(data / build::journal_file_name, job_id, changes - 1)) std::this_thread::sleep_for(1ms);
    double settled = std::chrono::duration<double, std::milli>(Clock::now() - after).count();
    state.shutdown();

    // What every change used to cost its caller: the whole journal copied, sorted and written.
    std::vector<build::JobInfo> table;
    if (auto text = util::read_file(data / build::journal_file_name))
        if (auto read = build::parse_journal(*text)) table = std::move(*read);
    std::map<std::string, build::JobInfo> by_id;
    for (auto& job : table) by_id[job.id] = std::move(job);
    auto rewrite_start = Clock::now();
    constexpr int rewrites = 5;
    for (int i = 0; i < rewrites; ++i) (void)build::save_journal(folder / "rewrite.json", build::sorted_by_seq(by_id));
    double rewrite = std::chrono::duration<double, std::micro>(Clock::now() - rewrite_start).count() / rewrites;

    double total = 0;
    for (double sample : samples) total += sample;
    std::ranges::sort(samples);
    std::printf(
        "  %6zu jobs: mean %9.1f us, median %9.1f us, p95 %9.1f us; journal holds the last change %7.1f ms "
        "later; one whole rewrite %9.1f us; start-up %7.1f ms\n",
        count, total / changes, samples[changes / 2], samples[changes * 95 / 100], settled, rewrite, startup * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: build_jobs_bench WORK_FOLDER\n");
        return 2;
    }
    fs::path work = fs::absolute(argv[1]);
    // The application's own state (its data folder, default website folder) stays in the work folder.
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("ZANDREL_DISABLE_FDA_GATE", "1", 1);
    fs::create_directories(work / "home");
    testing_support::RunningApp running;

    run_pool(running, work);

    std::vector<std::size_t> counts{100, 1000, 10000};
    if (auto const* only = std::getenv("BUILD_JOBS_BENCH_COUNTS")) {
        counts.clear();
        std::istringstream list(only);
        for (std::size_t count; list >> count;) counts.push_back(count);
    }
    std::printf("one job status change, %d changes of the newest job each:\n", 200);
    for (auto count : counts) status_change_cost(running, work, count);
    return 0;
}
