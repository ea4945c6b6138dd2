#pragma once

#include "app/command_args.hpp"
#include "shell/app.hpp"

#include <span>
#include <string_view>

namespace app {

enum class CommandMode { sync, async };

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
