#include "util/process.hpp"

#include "util/descriptor_limit.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace util {

// ---------------------------------------------------------------- ExitStatus

ExitStatus ExitStatus::from_wait_status(int raw) {
    if (WIFSIGNALED(raw)) return signaled(WTERMSIG(raw));
    return exited(WEXITSTATUS(raw));
}

std::optional<int> ExitStatus::code() const {
    if (kind_ == Kind::exited) return value_;
    return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
    if (kind_ == Kind::signaled) return value_;
    return std::nullopt;
}

std::string ExitStatus::describe() const {
    if (kind_ == Kind::exited) return "exit status " + std::to_string(value_);
    return "killed by signal " + std::to_string(value_);
}

// ---------------------------------------------------------------- Child

struct Child::State {
    pid_t pid = -1;
    Session session = Session::same;
    // A pidfd lets waits sleep until the exit instead of polling; invalid when the
    // kernel has none, and then waits poll in short steps.
    Fd pidfd;
    Fd stdin_end;
    Fd stdout_end;
    Fd stderr_end;

    std::mutex mutex;
    std::optional<ExitStatus> status;  // set once, when the child has been reaped

    // Caller holds `mutex`. Only this function reaps, so while `status` is empty the
    // pid still names our child (at worst a zombie) and may be signalled safely.
    Result<std::optional<ExitStatus>> reap_if_exited() {
        if (status) return status;
        while (true) {
            int raw = 0;
            pid_t got = ::waitpid(pid, &raw, WNOHANG);
            if (got == pid) {
                status = ExitStatus::from_wait_status(raw);
                return status;
            }
            if (got == 0) return std::nullopt;
            if (errno == EINTR) continue;
            return std::unexpected("failed to wait for process " + std::to_string(pid) + ": " +
                                   system_error_text(errno));
        }
    }

    // Sleeps until the child may have ended or `wake` is readable, at most `step`, and
    // says whether `wake` is readable. Without a pidfd the end is looked for in short steps.
    bool sleep_until_exit_or(std::chrono::milliseconds step, int wake = -1) {
        pollfd entries[2]{{pidfd.get(), POLLIN, 0}, {wake, POLLIN, 0}};  // poll skips a -1
        auto const most = pidfd ? 60'000 : 10;
        int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(step.count(), most));
        ::poll(entries, 2, timeout);  // an interruption just means one more round
        return wake >= 0 && (entries[1].revents & POLLIN) != 0;
    }
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        state_ = std::move(other.state_);
    }
    return *this;
}

Child::~Child() {
    kill_and_reap();
}

void Child::kill_and_reap() noexcept {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    auto reaped = state_->reap_if_exited();
    if (!reaped || *reaped) return;
    if (state_->session == Session::new_session) {
        ::kill(-state_->pid, SIGKILL);
    } else {
        ::kill(state_->pid, SIGKILL);
    }
    int raw = 0;
    while (::waitpid(state_->pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

pid_t Child::pid() const {
    return state_->pid;
}
Session Child::session() const {
    return state_->session;
}
Fd Child::take_stdin() {
    return std::move(state_->stdin_end);
}
Fd Child::take_stdout() {
    return std::move(state_->stdout_end);
}
Fd Child::take_stderr() {
    return std::move(state_->stderr_end);
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    std::lock_guard lock(state_->mutex);
    return state_->reap_if_exited();
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds limit, int wake) {
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto reaped = try_wait();
        if (!reaped || *reaped) return reaped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return std::nullopt;
        if (state_->sleep_until_exit_or(left + std::chrono::milliseconds(1), wake)) return std::nullopt;
    }
}

Result<ExitStatus> Child::wait() {
    while (true) {
        auto reaped = try_wait();
        if (!reaped) return std::unexpected(reaped.error());
        if (*reaped) return **reaped;
        state_->sleep_until_exit_or(std::chrono::milliseconds(60'000));
    }
}

Result<ExitStatus> Child::wait_unreaped() {
    while (true) {
        auto ended = exit_unreaped();
        if (!ended) return std::unexpected(ended.error());
        if (*ended) return **ended;
        state_->sleep_until_exit_or(std::chrono::milliseconds(60'000));
    }
}

Result<std::optional<ExitStatus>> Child::exit_unreaped() {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return state_->status;
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return std::unexpected("failed to wait for process " + std::to_string(state_->pid) + ": " +
                                   system_error_text(errno));
        }
        if (info.si_pid != state_->pid) return std::nullopt;
        return info.si_code == CLD_EXITED ? ExitStatus::exited(info.si_status) : ExitStatus::signaled(info.si_status);
    }
}

Status Child::terminate(Termination how) {
    std::lock_guard lock(state_->mutex);
    bool const leads_group = state_->session == Session::new_session;
    if (how == Termination::kill_group && !leads_group) {
        return std::unexpected("failed to stop process " + std::to_string(state_->pid) +
                               ": it does not lead its own process group");
    }
    int const signal_number = how == Termination::graceful ? SIGTERM : SIGKILL;
    bool const to_group = leads_group && how != Termination::kill;
    if (!to_group) {
        auto reaped = state_->reap_if_exited();
        if (!reaped) return std::unexpected(reaped.error());
        if (*reaped) return {};
    }
    // The group id equals the leader's pid; Linux never hands out a pid that is still
    // in use as a group id, so after the leader was reaped this reaches only its group.
    pid_t const target = to_group ? -state_->pid : state_->pid;
    if (::kill(target, signal_number) != 0 && errno != ESRCH) {
        return std::unexpected("failed to stop process " + std::to_string(state_->pid) + ": " +
                               system_error_text(errno));
    }
    return {};
}

// ---------------------------------------------------------------- spawn

namespace {

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// All a child does before its program runs, made ready beforehand: between
// vfork and exec it shares this process's memory and makes system calls only.
struct Launch {
    char const* executable = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    char const* folder = nullptr;
    struct Stream {
        Stdio mode = Stdio::inherit;
        int child_end = -1;  // the pipe's end for the child, for Stdio::pipe
    };
    Stream streams[3];  // standard input, output and error
    bool new_session = false;
    // The descriptor limit the program starts with, when it is not this process's own.
    bool limit_descriptors = false;
    rlimit descriptors{};
    volatile int error = 0;  // written by the child when its program could not run
};

// The child's steps, in the order posix_spawn takes them: the errno of the one that failed.
// Not instrumented: the child runs on the memory of the parent's thread.
[[gnu::no_sanitize("address", "undefined")]] int prepare_child(Launch const& launch) {
    if (launch.new_session && ::setsid() < 0) return errno;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // Refused for SIGKILL, SIGSTOP and the C library's own signals, which need no reset.
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &default_action, nullptr);
    for (int target = 0; target < 3; ++target) {
        auto const& stream = launch.streams[target];
        if (stream.mode == Stdio::null) {
            int null = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null < 0) return errno;
            if (null != target) {
                if (::dup2(null, target) < 0) return errno;
                ::close(null);
            }
        } else if (stream.mode == Stdio::pipe) {
            // Already in place, it only loses its close-on-exec mark.
            int placed = stream.child_end == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(stream.child_end, target);
            if (placed < 0) return errno;
        }
    }
    if (::close_range(3, ~0U, 0) != 0) return errno;
    if (::chdir(launch.folder) != 0) return errno;
    if (launch.limit_descriptors && ::setrlimit(RLIMIT_NOFILE, &launch.descriptors) != 0) return errno;
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return errno;
    ::execve(launch.executable, launch.argv, launch.envp);
    return errno;
}

[[noreturn, gnu::noinline, gnu::no_sanitize("address", "undefined")]] void run_child(Launch& launch) {
    launch.error = prepare_child(launch);
    ::_exit(127);
}

// Starts the child and returns once its program runs, or has failed to: its pid, or the errno.
// Every signal stays blocked until the child has set its own to their defaults, so no
// handler of this process runs in it.
[[gnu::noinline]] std::expected<pid_t, int> start_child(Launch& launch) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pid_t pid = ::vfork();
    if (pid == 0) run_child(launch);
    int const error = pid < 0 ? errno : launch.error;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error == 0) return pid;
    if (pid > 0) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    return std::unexpected(error);
}

// The pipe of one standard stream, when it has one: the parent's end and the child's.
Status add_pipe(Stdio mode, int target, Fd& parent_end, Fd& child_end) {
    if (mode != Stdio::pipe) return {};
    auto pipe = make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    bool const input = target == STDIN_FILENO;
    parent_end = std::move(input ? pipe->write : pipe->read);
    child_end = std::move(input ? pipe->read : pipe->write);
    return {};
}

// The descriptor limit a started program gets: the one this process was given,
// when it has raised its own.
std::optional<rlimit> started_descriptor_limit() {
    auto given = given_descriptor_limit();
    rlimit limit{};
    if (!given || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    limit.rlim_cur = std::min(*given, limit.rlim_max);
    return limit;
}

}  // namespace

Result<Child> spawn(SpawnOptions const& options) {
    std::string const name = options.program.string();
    auto fail = [&](std::string const& cause) -> Result<Child> {
        return std::unexpected("failed to start " + name + ": " + cause);
    };
    if (options.program.empty()) return std::unexpected(std::string("failed to start process: no program given"));
    if (options.folder.empty()) return fail("no working folder given");
    if (holds_nul(name)) return fail("the program path holds a NUL byte");
    for (auto const& arg : options.args) {
        if (holds_nul(arg)) return fail("an argument holds a NUL byte");
    }
    for (auto const& [key, value] : options.environment) {
        if (key.empty() || key.find('=') != std::string::npos || holds_nul(key) || holds_nul(value)) {
            return fail("invalid environment variable name \"" + key + "\"");
        }
    }

    std::error_code error;
    std::filesystem::path const folder = std::filesystem::absolute(options.folder, error);
    if (error) return fail(error.message());
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0) {
        return fail("working folder " + folder.string() + ": " + system_error_text(errno));
    }
    if (!S_ISDIR(folder_info.st_mode)) return fail("working folder " + folder.string() + " is not a folder");
    // Resolved here, not by the child after its chdir, so the path does not depend on
    // the order of the child's steps.
    std::filesystem::path const executable = options.program.is_absolute() ? options.program : folder / options.program;

    auto state = std::make_unique<Child::State>();
    state->session = options.session;
    Fd child_stdin, child_stdout, child_stderr;
    auto piped = add_pipe(options.standard_input, STDIN_FILENO, state->stdin_end, child_stdin);
    if (piped) piped = add_pipe(options.standard_output, STDOUT_FILENO, state->stdout_end, child_stdout);
    if (piped) piped = add_pipe(options.standard_error, STDERR_FILENO, state->stderr_end, child_stderr);
    if (!piped) return fail(piped.error());

    std::vector<std::string> argv_text;
    argv_text.reserve(options.args.size() + 1);
    argv_text.push_back(name);
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (auto const& [key, value] : options.environment) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    Launch launch;
    launch.executable = executable.c_str();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.folder = folder.c_str();
    launch.streams[STDIN_FILENO] = {options.standard_input, child_stdin.get()};
    launch.streams[STDOUT_FILENO] = {options.standard_output, child_stdout.get()};
    launch.streams[STDERR_FILENO] = {options.standard_error, child_stderr.get()};
    launch.new_session = options.session == Session::new_session;
    if (auto limit = started_descriptor_limit()) {
        launch.limit_descriptors = true;
        launch.descriptors = *limit;
    }

    // A program that cannot run (missing, not executable) fails the start with the
    // system's text, so it never shows up as a child exiting with 127.
    auto started = start_child(launch);
    if (!started) return fail(system_error_text(started.error()));

    state->pid = *started;
    state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, *started, 0)));
    return Child(std::move(state));
}

// ---------------------------------------------------------------- run_captured

namespace {

std::string seconds_text(std::chrono::milliseconds limit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(limit.count()) / 1000.0);
    return buffer;
}

// Reads what is there now from a non-blocking pipe; closes it at end of file.
Status drain_available(Fd& fd, std::string& into) {
    char buffer[65536];
    while (fd) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            fd.reset();
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            return std::unexpected("failed to read output: " + system_error_text(errno));
        }
    }
    return {};
}

}  // namespace

Result<CapturedOutput> run_captured(SpawnOptions options, std::chrono::milliseconds limit, std::string stdin_text,
                                    StopFlag const* stop) {
    using Clock = std::chrono::steady_clock;
    auto const deadline = Clock::now() + limit;
    auto const stopped = [&] { return std::unexpected(options.program.string() + " was stopped"); };
    if (stop && stop->raised()) return stopped();
    options.standard_input = stdin_text.empty() ? Stdio::null : Stdio::pipe;
    options.standard_output = Stdio::pipe;
    options.standard_error = Stdio::pipe;
    auto child = spawn(options);
    if (!child) return std::unexpected(child.error());

    Fd input = child->take_stdin();
    Fd output = child->take_stdout();
    Fd error_output = child->take_stderr();
    for (Fd* fd : {&input, &output, &error_output}) {
        if (!*fd) continue;
        if (auto made = set_blocking(fd->get(), Blocking::non_blocking); !made) return std::unexpected(made.error());
    }

    CapturedOutput captured{{}, {}, ExitStatus::exited(0)};
    std::string_view pending_input = stdin_text;
    auto time_left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };

    // Kills what still runs of the child: its whole group when it leads its own session.
    auto const end_child = [&] {
        auto how = options.session == Session::new_session ? Termination::kill_group : Termination::kill;
        (void)child->terminate(how);
        (void)child->wait();
    };
    int const stop_fd = stop ? stop->fd() : -1;
    while (output || error_output || input) {
        if (stop && stop->raised()) {
            end_child();
            return stopped();
        }
        auto left = time_left();
        if (left <= std::chrono::milliseconds(0)) break;
        pollfd entries[4];
        nfds_t count = 0;
        if (input) entries[count++] = {input.get(), POLLOUT, 0};
        if (output) entries[count++] = {output.get(), POLLIN, 0};
        if (error_output) entries[count++] = {error_output.get(), POLLIN, 0};
        entries[count++] = {stop_fd, POLLIN, 0};  // poll skips a -1
        int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 60'000));
        int ready = ::poll(entries, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("failed to wait for output of " + options.program.string() + ": " +
                                   system_error_text(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (entries[i].revents == 0 || entries[i].fd == stop_fd) continue;
            if (input && entries[i].fd == input.get()) {
                auto written = write_some(input.get(), pending_input);
                // A child that closes its input early simply did not want the rest.
                if (!written) {
                    input.reset();
                } else {
                    pending_input.remove_prefix(*written);
                    if (pending_input.empty()) input.reset();
                }
            } else if (output && entries[i].fd == output.get()) {
                if (auto read = drain_available(output, captured.standard_output); !read)
                    return std::unexpected(read.error());
            } else if (error_output && entries[i].fd == error_output.get()) {
                if (auto read = drain_available(error_output, captured.standard_error); !read) {
                    return std::unexpected(read.error());
                }
            }
        }
    }
    input.reset();

    auto left = std::max(time_left(), std::chrono::milliseconds(0));
    auto status = child->wait_for(left, stop_fd);
    if (!status) return std::unexpected(status.error());
    if (!*status) {
        end_child();
        if (stop && stop->raised()) return stopped();
        return std::unexpected(options.program.string() + " did not answer within " + seconds_text(limit) + " s");
    }
    captured.status = **status;
    return captured;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    for (bool last = false; !last;) {
        auto colon = rest.find(':');
        last = colon == std::string_view::npos;
        auto folder = rest.substr(0, colon);
        if (!last) rest.remove_prefix(colon + 1);
        if (!folder.starts_with('/')) continue;
        auto program = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0) return program;
    }
    return std::nullopt;
}

std::string system_cause(std::string_view error) {
    for (std::string_view lead : {"failed to start ", "failed to wait for process "}) {
        if (!error.starts_with(lead)) continue;
        auto separator = error.find(": ", lead.size());
        if (separator != std::string_view::npos) return std::string(error.substr(separator + 2));
    }
    return std::string(error);
}

}  // namespace util
