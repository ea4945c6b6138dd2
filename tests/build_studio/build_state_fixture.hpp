#pragma once

// A Build Studio state over a temp HOME, data folder and repository, with a sink
// that records what it was told, and shell stand-ins for builders.

#include "build_studio/build_state.hpp"
#include "build_studio/fake_engine.hpp"
#include "setup/layout.hpp"
#include "setup/setup_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace build_test {

namespace fs = std::filesystem;
using setup_test::read_text;
using setup_test::write_executable;
using setup_test::write_text;

// Everything a sink was told, in order; waits for what is still to come.
class RecordingSink final : public build::EventSink {
public:
    struct Line {
        std::string job_id, stream, line;
    };

    void log(std::string const& job_id, std::string_view stream, std::string const& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({job_id, std::string(stream), line});
        changed_.notify_all();
    }
    void status(build::JobInfo const& job) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(job);
        changed_.notify_all();
    }

    std::vector<build::JobInfo> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<Line> lines(std::string const& job_id) const {
        std::lock_guard lock(mutex_);
        std::vector<Line> found;
        for (auto const& line : lines_)
            if (line.job_id == job_id) found.push_back(line);
        return found;
    }
    // The statuses reported for one job, in order.
    std::vector<std::string> status_trail(std::string const& job_id) const {
        std::vector<std::string> trail;
        for (auto const& job : statuses())
            if (job.id == job_id) trail.push_back(job.status);
        return trail;
    }
    // Waits (generously) until `ready` holds; false when it never did. Polls, since
    // some conditions (a file a builder writes) come without a report.
    bool wait_for(std::function<bool(RecordingSink const&)> const& ready) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready(*this)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }
    // The latest record of a job with this status arrived.
    bool wait_for_status(std::string const& job_id, std::string_view status) const {
        return wait_for([&](RecordingSink const& sink) {
            auto trail = sink.status_trail(job_id);
            return !trail.empty() && trail.back() == status;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<build::JobInfo> statuses_;
    std::vector<Line> lines_;
};

class BuildTest : public setup_test::SetupTest {
protected:
    void SetUp() override {
        setup_test::SetupTest::SetUp();
        build_test::isolate_build_settings(env);
        fs::create_directories(repo());
        fs::create_directories(sites());
    }
    void TearDown() override {
        // Ends the background tasks and kills builders still running.
        for (auto& state : states_) state.shutdown();
        states_.clear();
        setup_test::SetupTest::TearDown();
    }

    [[nodiscard]] fs::path repo() const { return root() / "repo"; }
    [[nodiscard]] fs::path sites() const { return root() / "sites"; }
    [[nodiscard]] fs::path journal() const { return data() / "build-jobs.json"; }
    [[nodiscard]] fs::path settings_file() const { return data() / "build-studio-settings.json"; }

    build::BuildState make(build::Settings settings = {}, std::uint64_t concurrency = 3) {
        return make_over(data(), std::move(settings), concurrency);
    }
    // A state over another application data folder, reporting to `reports` (else to
    // `sink`); shut down when the test ends, as every other.
    build::BuildState make_over(fs::path const& app_data, build::Settings settings, std::uint64_t concurrency = 3,
                                std::shared_ptr<build::EventSink> reports = nullptr) {
        states_.push_back(build::BuildState::create(reports ? std::move(reports) : sink, concurrency, repo(), app_data,
                                                    std::move(settings)));
        return states_.back();
    }
    // A state whose output folder is set and whose claude is the given script.
    build::BuildState make_with_builder(fs::path const& builder, std::uint64_t concurrency = 3) {
        build::Settings settings;
        settings.claude_bin = builder.string();
        settings.codex_bin = builder.string();
        auto state = make(settings, concurrency);
        EXPECT_TRUE(state.set_output_root(sites().string()));
        return state;
    }
    // A builder stand-in: the shell body runs with the builder's arguments.
    fs::path builder(std::string const& body) {
        auto path = root() / ("builder-" + std::to_string(++builders_) + ".sh");
        write_executable(path, "#!/bin/sh\n" + body + "\n");
        return path;
    }
    // An app-owned Node.js stand-in that records each run's arguments, one per line
    // after a "--" line, and answers "demos" with `demos`.
    fs::path install_node(std::string const& demos = "[]") {
        auto path = setup::node_install_dir() / "bin/node";
        write_text(root() / "demos.json", demos);
        write_executable(path, "#!/bin/sh\necho -- >> '" + (root() / "node-calls.txt").string() +
                                   "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                   (root() / "node-calls.txt").string() + "'; done\ncase \"$3\" in demos) cat '" +
                                   (root() / "demos.json").string() + "';; esac\n");
        return path;
    }
    // The argument lists of the recorded Node.js runs.
    std::vector<std::vector<std::string>> node_calls() const {
        std::vector<std::vector<std::string>> calls;
        for (auto const& line : setup_test::lines_of(root() / "node-calls.txt")) {
            if (line == "--")
                calls.emplace_back();
            else if (!calls.empty())
                calls.back().push_back(line);
        }
        return calls;
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

private:
    std::vector<build::BuildState> states_;
    int builders_ = 0;
};

}  // namespace build_test
