#pragma once

// A temp HOME and application data folder per test, the settings of the setup module
// cleared, a private Secret Service, and helpers for fake agents, archives and the
// fake release server.

#include "setup/app_data_root.hpp"
#include "setup/keys.hpp"
#include "support/secret_service_session.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace setup_test {

namespace fs = std::filesystem;

inline std::string const node_program = ZANDREL_SOURCE_DIR "/.tools/node/bin/node";
inline std::string const fakes_folder = ZANDREL_SOURCE_DIR "/tests/fakes";

inline std::vector<std::string> const cleared_variables = {"XDG_DATA_HOME",
                                                           "ZDR_NODE_VERSION",
                                                           "ZDR_CLAUDE_VERSION",
                                                           "ZDR_OLLAMA_VERSION",
                                                           "ZANDREL_DISABLE_FDA_GATE",
                                                           "ANTHROPIC_API_KEY",
                                                           "OPENAI_API_KEY",
                                                           "CODEX_API_KEY",
                                                           "BROWSER",
                                                           "USERPROFILE"};
inline std::vector<std::string> const cleared_settings = {"NODE_DIST_URL",
                                                          "CLAUDE_RELEASES_URL",
                                                          "CODEX_INSTALL_URL",
                                                          "OLLAMA_RELEASES_API",
                                                          "TOOL_VERSION_TIMEOUT_SECONDS",
                                                          "ENGINE_TOOL_TIMEOUT_SECONDS",
                                                          "TOOL_UPDATE_TIMEOUT_SECONDS",
                                                          "DOWNLOAD_TIMEOUT_SECONDS",
                                                          "CLAUDE_SIGNIN_ORIGINS",
                                                          "CODEX_SIGNIN_ORIGINS",
                                                          "LOGIN_URL_WAIT_SECONDS",
                                                          "LOGIN_CODE_TIMEOUT_SECONDS",
                                                          "LOGIN_PENDING_TIMEOUT_SECONDS",
                                                          "FDA_PROBE_PATH",
                                                          "OPENER"};

// Saves variables and puts them back when the test ends.
class EnvironmentGuard {
public:
    void set(std::string const& name, std::string const& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(std::string const& name) {
        save(name);
        ::unsetenv(name.c_str());
    }
    // Set to `value`, or unset when there is none.
    void set_or_unset(std::string const& name, std::optional<std::string> const& value) {
        if (value)
            set(name, *value);
        else
            unset(name);
    }
    ~EnvironmentGuard() {
        for (auto const& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void save(std::string const& name) {
        if (saved_.contains(name)) return;
        char const* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The error of a result, or "" when it succeeded.
template <class T>
std::string error_text(std::expected<T, std::string> const& result) {
    return result ? std::string() : result.error();
}

inline void write_text(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void write_executable(fs::path const& path, std::string const& text) {
    write_text(path, text);
    fs::permissions(path, static_cast<fs::perms>(0755));
}

inline std::vector<std::string> lines_of(fs::path const& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A shell wrapper that runs the fake agent with its config.
inline std::string agent_wrapper(fs::path const& config) {
    return "#!/bin/sh\nexec '" + node_program + "' '" + fakes_folder + "/fake-agent.mjs' --config '" + config.string() +
           "' \"$@\"\n";
}

// Builds a tar archive from a member list (see tests/fakes/make-archive.mjs): gzip, or
// zstd when `file_name` ends in ".tar.zst".
inline std::string make_archive(fs::path const& work, util::Json const& members,
                                std::string const& file_name = "archive.tgz") {
    auto spec = work / "members.json";
    auto output = work / file_name;
    write_text(spec, members.dump());
    util::SpawnOptions options;
    options.program = node_program;
    options.args = {fakes_folder + "/make-archive.mjs", output.string(), spec.string()};
    options.folder = work;
    options.environment = util::environment_snapshot();
    auto run = util::run_captured(options, std::chrono::seconds(60));
    if (!run || !run->status.success()) throw std::runtime_error("make-archive failed");
    return read_text(output);
}

// A stand-in server of tests/fakes run as a program in its own process group,
// and the address it prints as its first line.
struct RunningFake {
    util::Child child;
    std::string url;
};

inline RunningFake start_fake(std::string const& script, std::vector<std::string> args, fs::path const& folder) {
    util::SpawnOptions options;
    options.program = node_program;
    options.args = {fakes_folder + "/" + script};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.folder = folder;
    options.environment = util::environment_snapshot();
    options.standard_output = util::Stdio::pipe;
    options.session = util::Session::new_session;
    auto child = util::spawn(options);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    std::string line;
    while (line.find('\n') == std::string::npos) {
        auto chunk = util::read_some(out.get(), 256);
        if (!chunk || chunk->empty()) throw std::runtime_error(script + " printed no address");
        line += *chunk;
    }
    return {std::move(*child), line.substr(0, line.find('\n'))};
}

// The fake release server (tests/fakes/fake-releases.mjs) over a folder of files.
class FakeReleases {
public:
    explicit FakeReleases(fs::path root) : root_(std::move(root)) {
        fs::create_directories(root_);
        auto fake =
            start_fake("fake-releases.mjs",
                       {"--root", root_.string(), "--log", (root_.parent_path() / "requests.log").string()}, root_);
        child_.emplace(std::move(fake.child));
        url_ = std::move(fake.url);
    }
    [[nodiscard]] std::string const& url() const { return url_; }
    void put(std::string const& path, std::string const& bytes) const { write_text(root_ / path.substr(1), bytes); }
    void remove(std::string const& path) const { fs::remove(root_ / path.substr(1)); }
    [[nodiscard]] std::vector<std::string> requests() const { return lines_of(root_.parent_path() / "requests.log"); }

private:
    fs::path root_;
    std::string url_;
    std::optional<util::Child> child_;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::SecretServiceSession::shared();
        std::string pattern = (fs::temp_directory_path() / "zandrel-setup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        for (auto const& name : cleared_variables) env.unset(name);
        for (auto const& name : cleared_settings) {
            env.unset("ZANDREL_" + name);
            env.unset("ORV_" + name);
        }
        // A loaded machine may take seconds to start a fake agent; tests that need the
        // wait to run out set it short themselves.
        env.set("ZANDREL_LOGIN_URL_WAIT_SECONDS", "120");
        env.set("HOME", (root_ / "home").string());
        env.set("XDG_DATA_HOME", (root_ / "share").string());
        fs::create_directories(root_ / "home");
        for (auto provider : {"google_places", "anthropic", "openai"}) ASSERT_TRUE(setup::clear_provider_key(provider));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    [[nodiscard]] fs::path data() const { return setup::app_data_root(); }
    [[nodiscard]] fs::path const& root() const { return root_; }

    // Puts a fake agent at the app-owned place of `engine` with the given replies.
    fs::path install_agent(std::string const& engine, util::Json replies) {
        auto config = root_ / "agents" / (engine + ".json");
        replies["record"] = (root_ / "agents" / (engine + "-calls.jsonl")).string();
        write_text(config, replies.dump());
        auto executable =
            engine == "codex" ? data() / "engines/codex/bin/codex" : data() / "toolchain/claude/bin/claude";
        write_executable(executable, agent_wrapper(config));
        return executable;
    }
    // What the fake agent of `engine` was run with, one JSON object per run.
    std::vector<util::Json> agent_calls(std::string const& engine) {
        std::vector<util::Json> calls;
        for (auto const& line : lines_of(root_ / "agents" / (engine + "-calls.jsonl")))
            calls.push_back(util::Json::parse(line));
        return calls;
    }
    // A shell opener that records each address it is given.
    fs::path install_opener(int status = 0) {
        auto script = root_ / "opener.sh";
        write_executable(script, "#!/bin/sh\necho \"$1\" >> '" + (root_ / "opened.txt").string() + "'\nexit " +
                                     std::to_string(status) + "\n");
        env.set("ZANDREL_OPENER", script.string());
        return root_ / "opened.txt";
    }

    EnvironmentGuard env;

private:
    fs::path root_;
};

}  // namespace setup_test
