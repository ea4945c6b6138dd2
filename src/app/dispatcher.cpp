#include "app/dispatcher.hpp"

#include "app/command_table.hpp"
#include "runtime/serial_executor.hpp"
#include "runtime/spawn.hpp"

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

std::unique_ptr<runtime::SerialExecutor> start_executor(char const* thread_name) {
    auto created = runtime::SerialExecutor::create({.thread_name = thread_name});
    if (!created) {
        std::fprintf(stderr, "failed to start the command thread: %s\n", created.error().c_str());
        std::exit(101);
    }
    return std::move(*created);
}

runtime::SerialExecutor& serial_executor() {
    static auto executor = start_executor("zandrel-sync");
    return *executor;
}

// The commands that wait for the system opener keep their own order here, so an
// opener that stays in the foreground holds only the opens queued behind it.
runtime::SerialExecutor& opener_executor() {
    static auto executor = start_executor("zandrel-open");
    return *executor;
}

void queue(runtime::SerialExecutor& executor, runtime::Job&& job) {
    if (auto queued = executor.submit(std::move(job)); !queued)
        std::fprintf(stderr, "failed to queue command: %s\n", queued.error().c_str());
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
            queue(serial_executor(), std::move(job));
            break;
        case CommandMode::opening:
            queue(opener_executor(), std::move(job));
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
