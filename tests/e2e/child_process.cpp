#include "e2e/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

Environment current_environment() {
    Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

ChildProcess ChildProcess::start(std::string const& program, std::vector<std::string> const& args,
                                 Environment const& environment, std::optional<int> report_fd,
                                 std::optional<std::string> output_file) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (auto const& [key, value] : environment) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (report_fd) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], *report_fd);
    }
    if (output_file) {
        // The file takes the standard error, and the standard output unless that is the report pipe.
        posix_spawn_file_actions_addopen(&actions, 2, output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (report_fd != 1) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    ChildProcess child;
    int error = posix_spawn(&child.pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (report_fd) {
        ::close(pipe_fds[1]);
        child.report_ = pipe_fds[0];
    }
    if (error != 0) {
        if (child.report_ >= 0) ::close(child.report_);
        child.report_ = -1;
        child.pid_ = -1;
        throw std::runtime_error("failed to start " + program + ": " + std::strerror(error));
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      report_(std::exchange(other.report_, -1)),
      status_(other.status_),
      buffered_(std::move(other.buffered_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        report_ = std::exchange(other.report_, -1);
        status_ = other.status_;
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
}

void ChildProcess::stop() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            (void)wait(std::chrono::seconds(5));
        }
    }
    if (report_ >= 0) ::close(report_);
    report_ = -1;
    pid_ = -1;
}

std::optional<std::string> ChildProcess::read_report(std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0 || report_ < 0) return std::nullopt;
        pollfd descriptor{report_, POLLIN, 0};
        if (::poll(&descriptor, 1, int(left.count())) <= 0) return std::nullopt;
        char chunk[256];
        auto n = ::read(report_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, std::size_t(n));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return status_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::running() {
    return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

}  // namespace e2e
