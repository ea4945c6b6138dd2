#pragma once

// Child processes of the end-to-end tests: started with an explicit program,
// arguments and environment, never through a shell; ended by their owner.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

using Environment = std::map<std::string, std::string>;

class ChildProcess {
public:
    // `report_fd`: when set, the child gets the write end of a pipe as this
    // descriptor number, and read_report() reads what it writes there.
    static ChildProcess start(std::string const& program, std::vector<std::string> const& args,
                              Environment const& environment, std::optional<int> report_fd = std::nullopt,
                              std::optional<std::string> output_file = std::nullopt);
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    // Ends the child (SIGTERM, then SIGKILL) unless it has ended.
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // One line of the report pipe, without its newline; nothing on end of file or time-out.
    [[nodiscard]] std::optional<std::string> read_report(std::chrono::milliseconds limit);
    // The exit status once the child has ended within `limit`; -signal when a signal ended it.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds limit);
    [[nodiscard]] bool running();
    void signal(int number) const;
    void stop();

private:
    pid_t pid_ = -1;
    int report_ = -1;
    std::optional<int> status_;
    std::string buffered_;
};

// The current environment as a map.
[[nodiscard]] Environment current_environment();

}  // namespace e2e
