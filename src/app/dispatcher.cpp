#include "app/dispatcher.hpp"

#include "app/command_table.hpp"
#include "runtime/serial_executor.hpp"
#include "runtime/spawn.hpp"

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

runtime::SerialExecutor& serial_executor() {
    static auto executor = [] {
        auto created = runtime::SerialExecutor::create({.thread_name = "zandrel-sync"});
        if (!created) {
            std::fprintf(stderr, "failed to start the command thread: %s\n", created.error().c_str());
            std::exit(101);
        }
        return std::move(*created);
    }();
    return *executor;
}

void answer(shell::App const& app, Command const& command, shell::Invoke const& call) {
    CommandArgs args(command.name, call.payload);
    auto outcome = command.run(app, args);
    if (outcome) {
        call.reply.resolve(std::move(*outcome));
    } else {
        call.reply.reject(outcome.error());
    }
}

// The worker's border: whatever it throws becomes the call's answer.
void answer_or_report(shell::App const& app, Command const& command, shell::Invoke const& call) {
    try {
        answer(app, command, call);
    } catch (std::exception const& error) {
        call.reply.reject(shell::failed_command(call.command, error.what()));
    } catch (...) {
        call.reply.reject(shell::failed_command(call.command, "an unknown error"));
    }
}

}  // namespace

bool invoke_handler(shell::App const& app, shell::Invoke& call) {
    auto const* command = find_command(call.command);
    if (!command) return false;
    auto job = [app, command, call = std::move(call)] { answer_or_report(app, *command, call); };
    switch (command->mode) {
        case CommandMode::sync:
            if (auto queued = serial_executor().submit(std::move(job)); !queued)
                std::fprintf(stderr, "failed to queue command: %s\n", queued.error().c_str());
            break;
        case CommandMode::blocking:
            (void)runtime::spawn_blocking(std::move(job));
            break;
        case CommandMode::async:
            (void)runtime::spawn(std::move(job));
            break;
    }
    return true;
}

}  // namespace app
