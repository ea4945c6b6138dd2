#pragma once

#include "app/command_args.hpp"
#include "shell/app.hpp"

#include <span>
#include <string_view>

namespace app {

// sync: one at a time, in order of arrival, on the serial command thread.
// blocking: answered as a synchronous command is, but on the blocking pool without
//   waiting for any other command: a data engine run may take minutes, and each is
//   a process of its own over a store that takes concurrent writers.
// async: a task on the asynchronous runtime.
enum class CommandMode { sync, blocking, async };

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
