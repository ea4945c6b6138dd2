/*
 * Runs secret-tool as a child process to store and look up secrets on the bus the caller names.
 * Both public functions build their arguments from the same attribute list and pass them to one
 * runner, which connects three pipes to the child and collects its exit status, output and errors.
 * The secret goes in over standard input, so it is not part of the argument list.
 */
#include "e2e/keyring_items.hpp"

#include "e2e/child_process.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

struct ToolRun {
    // Stays -1 for a child that did not exit by itself, such as one ended by a signal.
    int status = -1;
    std::string output;
    std::string errors;
};

// Reads until end of file, which comes once no process holds the pipe's write end, then closes fd,
// so the caller must not close it again.
std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
    ::close(fd);
    return text;
}

// secret-tool on the bus at `bus_address`, given `input` on its standard input.
ToolRun secret_tool(std::string const& bus_address, std::vector<std::string> args, std::string const& input = {}) {
    std::string const program = "/usr/bin/secret-tool";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // These pointers reach into args, which must not change until the child is started.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto environment = current_environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_address;
    std::vector<std::string> env_text;
    for (auto const& [key, value] : environment) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child, where a copy of in[1] would
    // hold off the end of its input. The dup2 actions below leave descriptors 0, 1 and 2 open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here too: with out[1] or err[1] still open in this process,
    // read_all would not see an end of file.
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    if (error != 0) {
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        throw std::runtime_error("failed to start " + program + ": " + std::strerror(error));
    }
    // The secret and the answers are a few bytes, far below a pipe's buffer.
    (void)::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ToolRun run;
    run.output = read_all(out[0]);
    run.errors = read_all(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Name and value alternate, as the command line expects; store and lookup share the list so that a
// lookup matches what was stored.
std::vector<std::string> item_attributes(std::string const& service, std::string const& account) {
    return {"xdg:schema", "app.zandrel.desktop.Credential", "service", service, "account", account};
}

}  // namespace

void store_keyring_item(std::string const& bus_address, std::string const& service, std::string const& account,
                        std::string const& secret) {
    std::vector<std::string> args{"store", "--label=" + service + " (" + account + ")"};
    for (auto& attribute : item_attributes(service, account)) args.push_back(attribute);
    auto run = secret_tool(bus_address, args, secret);
    if (run.status != 0) throw std::runtime_error("secret-tool could not store " + service + ": " + run.errors);
}

std::optional<std::string> find_keyring_item(std::string const& bus_address, std::string const& service,
                                             std::string const& account) {
    std::vector<std::string> args{"lookup"};
    for (auto& attribute : item_attributes(service, account)) args.push_back(attribute);
    auto run = secret_tool(bus_address, args);
    // Without such an item it fails and says nothing.
    if (run.status != 0 && run.errors.empty() && run.output.empty()) return std::nullopt;
    if (run.status != 0) throw std::runtime_error("secret-tool could not read " + service + ": " + run.errors);
    return run.output;
}

}  // namespace e2e
