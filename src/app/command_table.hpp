#pragma once

#include "app/command_args.hpp"
#include "shell/app.hpp"

#include <span>
#include <string_view>

namespace app {

// sync: one at a time, in order of arrival, on the serial command thread.
// blocking: answered as a synchronous command is, but on the blocking pool without
//   waiting for any other command: a data engine run or a tool install may take
//   minutes. Each engine run is a process of its own over a store that takes
//   concurrent writers; two installs of one tool still run one after the other,
//   because each installer holds its tool's install lock throughout.
// opening: waits for the system opener, which may stay in the foreground up to its
//   wait limit: one at a time, in order of arrival, on a thread of their own, so
//   addresses open in the order asked without holding the serial command thread.
// async: a task on the asynchronous runtime.
enum class CommandMode { sync, blocking, opening, async };

// One named command: how it runs and the reader that takes its arguments and
// calls its worker.
struct Command {
    std::string_view name;
    CommandMode mode;
    Result<shell::Json> (*run)(shell::App const& app, CommandArgs const& args);
};

// The 49 commands of the web interface.
[[nodiscard]] std::span<Command const> command_table();

// The command with exactly this name (byte for byte), or null.
[[nodiscard]] Command const* find_command(std::string_view name);

}  // namespace app
