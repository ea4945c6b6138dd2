#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "util/fd.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

namespace util {

// A complete environment: the child gets exactly these variables, nothing inherited.
using Environment = std::map<std::string, std::string, std::less<>>;

enum class Stdio { inherit, null, pipe };

// new_session: the child calls setsid, so it leads a new session and process group
// whose id is its pid, and can be signalled as a group.
enum class Session { same, new_session };

enum class Termination {
    graceful,    // SIGTERM, to the whole group when the child leads its own session
    kill_group,  // SIGKILL to the whole group; only for a child that leads its own session
    kill,        // SIGKILL to the child alone
};

struct SpawnOptions {
    // An absolute path, or a path relative to `folder`. Never looked up on PATH.
    std::filesystem::path program;
    // The arguments after argv[0]; argv[0] is `program` as given.
    std::vector<std::string> args;
    // The working folder of the child; required.
    std::filesystem::path folder;
    Environment environment;
    Stdio standard_input = Stdio::null;
    Stdio standard_output = Stdio::inherit;
    Stdio standard_error = Stdio::inherit;
    Session session = Session::same;
};

// How a child ended: an exit code or the signal that ended it.
class ExitStatus {
public:
    static ExitStatus exited(int code) { return ExitStatus(Kind::exited, code); }
    static ExitStatus signaled(int signal) { return ExitStatus(Kind::signaled, signal); }
    // From a status word as waitpid reports it.
    static ExitStatus from_wait_status(int raw);

    [[nodiscard]] bool success() const { return kind_ == Kind::exited && value_ == 0; }
    [[nodiscard]] std::optional<int> code() const;
    [[nodiscard]] std::optional<int> signal() const;
    // "exit status 3" or "killed by signal 9".
    [[nodiscard]] std::string describe() const;

    bool operator==(ExitStatus const&) const = default;

private:
    enum class Kind { exited, signaled };
    ExitStatus(Kind kind, int value) : kind_(kind), value_(value) {}
    Kind kind_;
    int value_;
};

// A started child process. Move-only.
//
// wait, wait_for, try_wait and terminate may be called from different threads at the
// same time (one thread waits while another stops the job); the child is reaped exactly
// once and signals never reach a recycled pid. Moving and take_* are not thread-safe.
//
// Destroying a Child whose process is still running kills it (SIGKILL, to the whole
// group when it leads its own session) and reaps it, so no zombie is left behind and
// no process outlives its owner. A child that already ended is just reaped.
class Child {
public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    [[nodiscard]] pid_t pid() const;
    [[nodiscard]] Session session() const;

    // The parent's end of a pipe chosen with Stdio::pipe; empty when there is none or
    // it was already taken.
    [[nodiscard]] Fd take_stdin();
    [[nodiscard]] Fd take_stdout();
    [[nodiscard]] Fd take_stderr();

    [[nodiscard]] Result<ExitStatus> wait();
    // Waits for the child to end but leaves it unreaped, so that its pid (and the group
    // it leads) cannot be handed to another process while the caller still signals it.
    // It is reaped later by any other wait or by the destructor.
    [[nodiscard]] Result<ExitStatus> wait_unreaped();
    // How the child ended, leaving it unreaped as wait_unreaped does; nothing while it runs.
    [[nodiscard]] Result<std::optional<ExitStatus>> exit_unreaped();
    // Nothing when the child is still running after `limit`, or once the descriptor
    // `wake` (when one is given) is readable.
    [[nodiscard]] Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit, int wake = -1);
    [[nodiscard]] Result<std::optional<ExitStatus>> try_wait();

    // Signalling a child that has already ended succeeds and does nothing (a group is
    // still signalled, since its other members may outlive the leader).
    [[nodiscard]] Status terminate(Termination how);

private:
    struct State;
    explicit Child(std::unique_ptr<State> state);
    friend Result<Child> spawn(SpawnOptions const& options);
    void kill_and_reap() noexcept;

    std::unique_ptr<State> state_;
};

// A program file named `name` in one of the absolute folders of this process's
// PATH, the first in PATH order. Relative entries are skipped, so a bare name
// never picks a program out of the working folder.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view name);

// The system's own text of a failed start or wait ("No such file or directory"),
// without the lead that names the program or process; other messages as they are.
[[nodiscard]] std::string system_cause(std::string_view error);

// Starts a program. A program that cannot be started (missing, not executable, bad
// folder) is an error with the system's text, never a child that exits with 127.
// The child starts with every signal at its default action and none blocked,
// inherits no descriptor besides its three standard streams, and has the limit of
// open descriptors this process was given, however far it has raised its own.
[[nodiscard]] Result<Child> spawn(SpawnOptions const& options);

struct CapturedOutput {
    std::string standard_output;
    std::string standard_error;
    ExitStatus status;
};

// Runs a program to its end and collects both outputs (drained side by side, so large
// outputs cannot deadlock). The three stdio fields of `options` are ignored: standard
// input receives `stdin_text` and is then closed (empty text: /dev/null), the outputs
// are pipes. A child that ignores its input is not an error.
//
// When `limit` passes while the child still runs, it is killed (its whole group when it
// leads its own session) and reaped, and the error reads
// "<program> did not answer within N s". A child that has ended while a descendant
// still holds its output pipes open gets its result with the output read so far once
// the limit passes.
//
// With `stop`: once it is raised the child is killed and reaped the same way, and the
// error reads "<program> was stopped"; when it is raised already, nothing is started.
[[nodiscard]] Result<CapturedOutput> run_captured(SpawnOptions options, std::chrono::milliseconds limit,
                                                  std::string stdin_text = {}, StopFlag const* stop = nullptr);

}  // namespace util
