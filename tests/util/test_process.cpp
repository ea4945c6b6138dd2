/*
 * Runs real programs, often small shell scripts, to check how util starts, feeds, watches and ends
 * child processes. SpawnOptions go into spawn, which gives a Child or an error; the Child hands
 * out its pipe ends, is waited for or terminated, and keeps its exit status. run_captured does all
 * of this in one call, under a time limit and an optional stop. Tests that end a whole process
 * group get a grandchild's pid from the script and look it up in /proc, so they need Linux.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/descriptor_limit.hpp"
#include "temp_folder.hpp"
#include "util/descriptor_limit.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"

using namespace std::chrono_literals;
using util::Session;
using util::SpawnOptions;
using util::Stdio;
using util::Termination;

namespace {

// The environment holds just PATH, which the scripts need to find tools such as grep, head and
// sleep. Arguments added after the script become its $0, $1 and so on.
SpawnOptions shell(std::string const& script, std::filesystem::path folder = "/") {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.folder = std::move(folder);
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    return options;
}

util::CapturedOutput run_ok(SpawnOptions const& options, std::string input = {}) {
    auto run = util::run_captured(options, 30s, std::move(input));
    EXPECT_TRUE(run.has_value()) << run.error();
    // After a failed run the caller still gets a value. Its status -1 matches no real exit, since
    // those lie between 0 and 255.
    return run.value_or(util::CapturedOutput{{}, {}, util::ExitStatus::exited(-1)});
}

void write_script(std::filesystem::path const& path, std::string const& body, mode_t mode = 0755) {
    // The temporary stream closes at the end of this statement. Linux refuses to run a file that
    // is still open for writing, and the chmod after it sets the mode whatever the umask is.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
}

// True once `pid` is gone or a zombie (a zombie no longer runs anything).
bool process_ended(pid_t pid) {
    // A signalled process takes a moment to go, so this looks up to 1000 times, 10 ms apart, about
    // ten seconds in all.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return true;
        // Through rdbuf: a process that ends while it is read fails the read (ESRCH),
        // which the stream takes as an empty text rather than throwing.
        std::stringstream read;
        read << stat.rdbuf();
        auto text = read.str();
        if (text.empty()) return true;
        // The state letter follows the command name, as in "12 (sleep) Z". The name may hold a
        // parenthesis itself, so the last one is taken, and the letter stands two places after it.
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A file that does not exist yet reads as empty text, which lets a caller poll for it.
std::string read_file(std::filesystem::path const& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

namespace util {
// Readable failure messages.
void PrintTo(ExitStatus const& status, std::ostream* out) {
    *out << status.describe();
}
}  // namespace util

TEST(Spawn, ChildGetsExactlyTheGivenEnvironment) {
    // Runs env directly, since a shell could add variables of its own. The whole output is
    // compared, so one inherited variable would fail the test; the lines come in key order, not in
    // the order given.
    SpawnOptions options;
    options.program = "/usr/bin/env";
    options.folder = "/";
    options.environment = {{"B_VALUE", "two words"}, {"A_VALUE", "1"}, {"EMPTY", ""}};
    auto run = run_ok(options);
    EXPECT_EQ(run.standard_output, "A_VALUE=1\nB_VALUE=two words\nEMPTY=\n");
    EXPECT_TRUE(run.status.success());
}

TEST(Spawn, PassesArgumentsUnchangedAndArgvZeroIsTheProgram) {
    auto options = shell(R"(printf '[%s]' "$0" "$@")");
    // The shell takes the first argument after the script as $0 and the rest as "$@"; printf
    // repeats its format for each. With nothing after the script, as in the second run, $0 is
    // argv[0].
    options.args.insert(options.args.end(), {"zero", "a b", "", "*", "$HOME", "'q'"});
    EXPECT_EQ(run_ok(options).standard_output, "[zero][a b][][*][$HOME]['q']");

    SpawnOptions direct;
    direct.program = "/bin/sh";
    direct.args = {"-c", "echo $0"};
    direct.folder = "/";
    EXPECT_EQ(run_ok(direct).standard_output, "/bin/sh\n");
}

TEST(Spawn, RunsInTheGivenFolderAndFindsRelativeProgramsThere) {
    util_test::TempFolder folder;
    std::filesystem::create_directory(folder / "bin");
    write_script(folder / "bin" / "tool", "pwd; echo \"$@\"");
    // Both names are relative to options.folder, not to the folder this test runs in.
    for (std::string program : {"bin/tool", "./bin/tool"}) {
        SpawnOptions options;
        options.program = program;
        options.args = {"ran"};
        options.folder = folder.path();
        auto run = run_ok(options);
        EXPECT_EQ(run.standard_output, folder.path().string() + "\nran\n") << program;
    }
}

TEST(Spawn, NeverSearchesPath) {
    util_test::TempFolder folder;
    SpawnOptions options;
    options.program = "sh";  // exists on PATH, but not in the folder
    options.args = {"-c", "exit 0"};
    options.folder = folder.path();
    // The child's PATH would lead to a real sh, so the error shows that this PATH was not used
    // either.
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    auto child = util::spawn(options);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), "failed to start sh: No such file or directory");
}

TEST(Spawn, ReportsStartFailuresAsErrorsNotExitStatuses) {
    util_test::TempFolder folder;
    // With no execute bit set at all, even root may not run the file.
    write_script(folder / "not-executable", "exit 0", 0644);
    std::filesystem::create_directory(folder / "a-folder");
    struct Case {
        std::filesystem::path program;
        std::filesystem::path folder;
        std::string expected;
    };
    Case const cases[] = {
        {folder / "missing", folder.path(),
         "failed to start " + (folder / "missing").string() + ": No such file or directory"},
        {folder / "not-executable", folder.path(),
         "failed to start " + (folder / "not-executable").string() + ": Permission denied"},
        {folder / "a-folder", folder.path(),
         "failed to start " + (folder / "a-folder").string() + ": Permission denied"},
        {"/bin/true", folder / "no-such-folder",
         "failed to start /bin/true: working folder " + (folder / "no-such-folder").string() +
             ": No such file or directory"},
        {"/bin/true", folder / "not-executable",
         "failed to start /bin/true: working folder " + (folder / "not-executable").string() + " is not a folder"},
        {"/bin/true", "", "failed to start /bin/true: no working folder given"},
    };
    for (auto const& c : cases) {
        SpawnOptions options;
        options.program = c.program;
        options.folder = c.folder;
        auto child = util::spawn(options);
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error(), c.expected);
    }
}

TEST(Spawn, SystemCauseDropsTheLeadThatNamesTheProgram) {
    // What is dropped is the lead up to the program or process. A working folder named after it is
    // part of the cause and stays, and a text without such a lead comes back whole.
    EXPECT_EQ(util::system_cause("failed to start /opt/x: Permission denied"), "Permission denied");
    EXPECT_EQ(util::system_cause("failed to start /bin/true: working folder /gone: No such file or directory"),
              "working folder /gone: No such file or directory");
    EXPECT_EQ(util::system_cause("failed to wait for process 12: No child processes"), "No child processes");
    EXPECT_EQ(util::system_cause("node did not answer within 5 s"), "node did not answer within 5 s");
}

TEST(Spawn, FindOnPathTakesTheFirstProgramOfAnAbsoluteFolder) {
    util_test::TempFolder folder;
    for (auto name : {"first", "second", "plain"}) std::filesystem::create_directories(folder / name);
    write_script(folder / "first/tool", "exit 0");
    write_script(folder / "second/tool", "exit 0");
    write_script(folder / "plain/tool", "exit 0", 0644);
    std::filesystem::create_directories(folder / "dir/tool");
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    auto saved = std::getenv("PATH") ? std::string(std::getenv("PATH")) : std::string();
    ::setenv("PATH",
             ("relative:" + (folder / "dir").string() + ":" + (folder / "plain").string() + ":" +
              (folder / "first").string() + ":" + (folder / "second").string())
                 .c_str(),
             1);
    // The folder "dir" offers a folder called tool and "plain" a tool without an execute bit, so
    // both are passed over. These checks are EXPECT, so PATH is put back even when one fails.
    EXPECT_EQ(util::find_on_path("tool"), folder / "first/tool");
    EXPECT_FALSE(util::find_on_path("absent"));
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Spawn, RejectsMalformedEnvironmentAndArguments) {
    std::vector<SpawnOptions> bad;
    // Environment entries are passed as C strings of the form KEY=value. A key "A=B" would arrive
    // as A with a value starting with "B=", and a NUL would cut the entry short.
    for (std::string key : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
        auto options = shell("exit 0");
        options.environment[key] = "x";
        bad.push_back(options);
    }
    auto nul_value = shell("exit 0");
    nul_value.environment["A"] = std::string("x\0y", 3);
    bad.push_back(nul_value);
    auto nul_argument = shell("exit 0");
    nul_argument.args.push_back(std::string("x\0y", 3));
    bad.push_back(nul_argument);
    for (auto const& options : bad) {
        auto child = util::spawn(options);
        ASSERT_FALSE(child.has_value());
        EXPECT_TRUE(child.error().starts_with("failed to start /bin/sh: ")) << child.error();
    }
}

TEST(ExitStatus, DescribesCodesAndSignals) {
    struct Case {
        std::string script;
        util::ExitStatus expected;
        std::string text;
    };
    Case const cases[] = {
        {"exit 0", util::ExitStatus::exited(0), "exit status 0"},
        {"exit 3", util::ExitStatus::exited(3), "exit status 3"},
        {"kill -9 $$", util::ExitStatus::signaled(9), "killed by signal 9"},
        {"kill -15 $$", util::ExitStatus::signaled(15), "killed by signal 15"},
    };
    for (auto const& c : cases) {
        auto run = run_ok(shell(c.script));
        EXPECT_EQ(run.status, c.expected) << c.script;
        EXPECT_EQ(run.status.describe(), c.text);
        EXPECT_EQ(run.status.success(), c.script == "exit 0");
        // A status has either an exit code or a signal, not both and not neither.
        EXPECT_EQ(run.status.code().has_value(), !run.status.signal().has_value());
    }
}

TEST(Spawn, PipesCarryInputAndOutput) {
    SpawnOptions options;
    options.program = "/bin/cat";
    options.folder = "/";
    options.standard_input = Stdio::pipe;
    options.standard_output = Stdio::pipe;
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    util::Fd input = child->take_stdin();
    util::Fd output = child->take_stdout();
    ASSERT_TRUE(input.valid());
    ASSERT_TRUE(output.valid());
    EXPECT_FALSE(child->take_stdin().valid());   // taken once
    EXPECT_FALSE(child->take_stderr().valid());  // was not a pipe
    ASSERT_TRUE(util::write_all(input.get(), "hello\nworld"));
    // cat ends when its input does. With this end left open, read_all below would wait forever.
    input.reset();
    auto text = util::read_all(output.get());
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "hello\nworld");
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->success());
}

TEST(Spawn, NullStreamsReadEmptyAndSwallowOutput) {
    // Each part tests one stream: cat must meet the end of input at once, "err" must vanish, and
    // standard input must not be a terminal. That leaves "out" as the whole output.
    auto options = shell("cat; echo out; echo err >&2; if [ -t 0 ]; then echo tty; fi");
    options.standard_input = Stdio::null;
    options.standard_output = Stdio::pipe;
    options.standard_error = Stdio::null;
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    util::Fd output = child->take_stdout();
    EXPECT_EQ(util::read_all(output.get()).value_or("?"), "out\n");
    EXPECT_TRUE(child->wait().value().success());
}

TEST(Spawn, ChildInheritsNoOtherDescriptors) {
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);  // deliberately without close-on-exec
    util::Fd a(leaked[0]), b(leaked[1]);
    // The shell looks for both descriptor numbers among its own in /proc. The closing "checked"
    // shows that the loop ran, so a script that failed early cannot pass as one that found
    // nothing.
    auto script = "for fd in " + std::to_string(leaked[0]) + " " + std::to_string(leaked[1]) +
                  "; do [ -e /proc/$$/fd/$fd ] && echo open $fd; done; echo checked";
    EXPECT_EQ(run_ok(shell(script)).standard_output, "checked\n");
}

TEST(Spawn, ResetsBlockedAndIgnoredSignalsForTheChild) {
    // Blocked and ignored signals both survive exec, so a child would inherit them unless spawn
    // resets them. This blocks SIGTERM and ignores SIGINT here first; grep then reports the state
    // it got through the shell.
    sigset_t term, previous_mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous_mask), 0);
    struct sigaction ignore {
    }, previous_action{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &previous_action), 0);

    auto options = shell("grep -E '^Sig(Blk|Ign):' /proc/self/status");
    auto run = util::run_captured(options, 30s);
    // Both settings are put back before the ASSERT, which could otherwise return with this process
    // still changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGINT, &previous_action, nullptr);
    ASSERT_TRUE(run.has_value()) << run.error();
    // Lines "SigBlk:\t<hex>" and "SigIgn:\t<hex>", bit n-1 standing for signal n.
    std::istringstream lines(run->standard_output);
    std::string label, blocked, ignored;
    lines >> label >> blocked >> label >> ignored;
    EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u);
    // The standard signals only: the C library keeps its two internal real-time
    // signals (32, 33) to itself, and every C library installs its own handlers for them.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7FFFFFFFu, 0u) << ignored;
}

TEST(Spawn, AChildStartsWithTheDescriptorLimitThisProcessWasGivenNotTheRaisedOne) {
    // The soft limit has to start below the hard one, or raising it would change nothing and the
    // test would prove nothing.
    testing_support::SoftDescriptorLimit given(1024);
    if (given.hard() <= 1024) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    // Asks a fresh shell for its soft and hard limits, one per line. The answer must be the same
    // before the raise, after it and after the restore, though this process's own soft limit
    // changes.
    auto child_limits = [] { return run_ok(shell("ulimit -Sn; ulimit -Hn")).standard_output; };
    auto const as_given = "1024\n" + std::to_string(given.hard()) + "\n";
    EXPECT_EQ(child_limits(), as_given) << "before the raise a child has this process's own";

    util::raise_descriptor_limit();
    EXPECT_EQ(util::descriptor_limit(), given.hard());
    EXPECT_EQ(util::given_descriptor_limit(), std::optional<rlim_t>(1024));
    EXPECT_EQ(child_limits(), as_given);

    // Put back for an exec of itself, which raises it again.
    util::restore_given_descriptor_limit();
    EXPECT_EQ(util::descriptor_limit(), rlim_t(1024));
    EXPECT_EQ(util::given_descriptor_limit(), std::nullopt);
    EXPECT_EQ(child_limits(), as_given);
}

TEST(Spawn, NewSessionLeadsItsOwnGroup) {
    // A new session makes the child's pid its group and session id; otherwise it shares both with
    // this process. The checks follow spawn without a pause, so this must already hold when spawn
    // returns.
    for (auto session : {Session::same, Session::new_session}) {
        SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = {"30"};
        options.folder = "/";
        options.session = session;
        auto child = util::spawn(options);
        ASSERT_TRUE(child.has_value()) << child.error();
        if (session == Session::new_session) {
            EXPECT_EQ(::getpgid(child->pid()), child->pid());
            EXPECT_EQ(::getsid(child->pid()), child->pid());
        } else {
            EXPECT_EQ(::getpgid(child->pid()), ::getpgrp());
            EXPECT_EQ(::getsid(child->pid()), ::getsid(0));
        }
        ASSERT_TRUE(child->terminate(Termination::kill));
        EXPECT_EQ(child->wait().value(), util::ExitStatus::signaled(SIGKILL));
    }
}

namespace {

// Starts a group leader that runs `setup`, then starts a grandchild and waits for it;
// returns the child and the grandchild's pid once both are in place.
std::pair<util::Child, pid_t> start_family(std::string const& setup) {
    // `setup` goes straight in front, so unless empty it must end with its own separator. The wait
    // keeps the leader alive and, unlike a command in the foreground, lets a trap run as soon as
    // its signal arrives.
    auto options = shell(setup + "sleep 60 & echo $!; wait");
    options.session = Session::new_session;
    options.standard_output = Stdio::pipe;
    auto child = util::spawn(options);
    // Throws because an ASSERT cannot be used in a function that returns a value.
    if (!child) throw std::runtime_error(child.error());
    util::LineReader reader(child->take_stdout());
    auto line = reader.next();
    if (!line || !*line) throw std::runtime_error("no grandchild pid");
    auto grandchild = static_cast<pid_t>(std::stoi(**line));
    // Until the grandchild has become "sleep", it is a copy of the shell whose traps
    // could swallow the signal the test sends.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream comm("/proc/" + std::to_string(grandchild) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "sleep") break;
        std::this_thread::sleep_for(10ms);
    }
    return {std::move(*child), grandchild};
}

}  // namespace

TEST(Terminate, KillGroupEndsTheWholeGroup) {
    auto [child, grandchild] = start_family("");
    ASSERT_TRUE(child.terminate(Termination::kill_group));
    EXPECT_EQ(child.wait().value(), util::ExitStatus::signaled(SIGKILL));
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(Terminate, GracefulSendsTermToTheGroupOfASessionLeader) {
    // Exit status 7 shows that the shell's trap ran, so the signal was TERM and not KILL. The
    // grandchild sleeps for 60 s, longer than process_ended looks, so it must have been signalled
    // too.
    auto [child, grandchild] = start_family("trap 'exit 7' TERM; ");
    ASSERT_TRUE(child.terminate(Termination::graceful));
    EXPECT_EQ(child.wait().value(), util::ExitStatus::exited(7));
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(Terminate, KillGroupRefusedForAChildInOurOwnGroup) {
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = {"30"};
    options.folder = "/";
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value());
    // The child shares this process's group, so a signal to the group would hit the test itself.
    auto refused = child->terminate(Termination::kill_group);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("does not lead its own process group"), std::string::npos);
    EXPECT_FALSE(child->try_wait().value().has_value());  // still running: nothing was sent
    // The same child gets TERM on its own, and this process, in the same group, lives on.
    ASSERT_TRUE(child->terminate(Termination::graceful));
    EXPECT_EQ(child->wait().value(), util::ExitStatus::signaled(SIGTERM));
}

TEST(Terminate, AfterTheEndSucceedsAndDoesNothing) {
    auto options = shell("exit 4");
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->wait().value(), util::ExitStatus::exited(4));
    // Once reaped, the pid may belong to another process, so terminate must send nothing and still
    // report success. The status stays available to later waits.
    for (auto how : {Termination::graceful, Termination::kill}) EXPECT_TRUE(child->terminate(how));
    EXPECT_EQ(child->wait().value(), util::ExitStatus::exited(4));
    EXPECT_EQ(child->try_wait().value(), util::ExitStatus::exited(4));
}

TEST(Wait, WaitForAndTryWaitReportARunningChildAsNothing) {
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = {"60"};
    options.folder = "/";
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->try_wait().value(), std::nullopt);
    EXPECT_EQ(child->wait_for(50ms).value(), std::nullopt);
    ASSERT_TRUE(child->terminate(Termination::kill));
    auto ended = child->wait_for(30s);
    // This says just that waiting did not fail. A timeout would also pass here and is caught by
    // the comparison below, as an empty optional equals no status.
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, util::ExitStatus::signaled(SIGKILL));
}

TEST(Wait, OneThreadWaitsWhileAnotherTerminates) {
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = {"60"};
    options.folder = "/";
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value());
    std::optional<util::ExitStatus> seen;
    std::thread waiter([&] { seen = child->wait().value(); });
    // Gives the waiter time to block inside wait(). terminate must then get through from this
    // thread, so wait() cannot hold a lock that terminate needs.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(child->terminate(Termination::graceful));
    // The join also makes `seen` readable here without a race.
    waiter.join();
    EXPECT_EQ(seen, util::ExitStatus::signaled(SIGTERM));
}

TEST(Wait, AnUnreapedWaitKeepsThePidUntilTheChildIsReaped) {
    for (auto const& [script, expected] : {std::pair{std::string("exit 4"), util::ExitStatus::exited(4)},
                                           std::pair{std::string("kill -9 $$"), util::ExitStatus::signaled(9)}}) {
        SCOPED_TRACE(script);
        auto child = util::spawn(shell(script));
        ASSERT_TRUE(child.has_value()) << child.error();
        auto status = child->wait_unreaped();
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(*status, expected);
        EXPECT_EQ(child->wait_unreaped(), expected) << "asked again, the same answer";
        // Zeroed first, because with WNOHANG a child that has not ended leaves si_pid at 0.
        // WNOWAIT lets this look leave the child unreaped as well.
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
        EXPECT_EQ(info.si_pid, child->pid())
            << "the child is still there to be reaped, so its pid cannot be handed out";
        EXPECT_EQ(child->wait(), expected);
        EXPECT_EQ(::waitpid(child->pid(), nullptr, WNOHANG), -1) << "reaped now";
    }
}

TEST(Wait, ALookWithoutWaitingSaysNothingWhileTheChildRunsAndHowItEndedAfterwardsLeavingItUnreaped) {
    // The shell blocks in read until its input closes, so the "still running" check below does not
    // depend on timing.
    auto options = shell("read line; exit 5");
    options.standard_input = util::Stdio::pipe;
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_EQ(child->exit_unreaped().value(), std::nullopt) << "still running";
    // Closing the write end gives read its end of file, and the script goes on to exit 5.
    child->take_stdin().reset();
    ASSERT_EQ(child->wait_unreaped(), util::ExitStatus::exited(5));
    EXPECT_EQ(child->exit_unreaped().value(), util::ExitStatus::exited(5));
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, child->pid()) << "not reaped by the look";
    EXPECT_EQ(child->wait(), util::ExitStatus::exited(5));
    EXPECT_EQ(child->exit_unreaped().value(), util::ExitStatus::exited(5)) << "once reaped, the status kept";
}

TEST(Child, DestructorKillsAndReapsARunningChild) {
    pid_t pid = 0;
    {
        SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = {"60"};
        options.folder = "/";
        auto child = util::spawn(options);
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        // Both handles are destroyed at the end of this block, `moved` first; the child must be
        // killed and reaped just once.
        util::Child moved = std::move(*child);  // the moved-from handle owns nothing
    }
    errno = 0;
    // A child still running would give 0 here and a zombie its pid; -1 with ECHILD means that it
    // has been reaped.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);  // already reaped: no zombie left
}

TEST(RunCaptured, DrainsBothLargeOutputsWithoutDeadlock) {
    // Fills standard error first: reading the streams one after the other would hang.
    auto run = run_ok(shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 700000 /dev/zero | tr '\\0' o"));
    EXPECT_EQ(run.standard_error, std::string(1000000, 'e'));
    EXPECT_EQ(run.standard_output, std::string(700000, 'o'));
}

TEST(RunCaptured, FeedsStandardInput) {
    SpawnOptions options;
    options.program = "/bin/cat";
    options.folder = "/";
    // cat writes back while it still reads, so feeding and draining must take turns: sending all
    // the input first would fill both pipes and block both sides. The "end" shows that the last
    // bytes arrived.
    std::string big(2'000'000, 'x');
    big += "end";
    EXPECT_EQ(run_ok(options, big).standard_output, big);
    EXPECT_EQ(run_ok(options).standard_output, "");  // empty input: end of file at once
}

TEST(RunCaptured, ChildIgnoringItsInputIsNoError) {
    // The child exits without reading, and 4 MB do not fit in a pipe, so the writing meets a
    // closed one. Neither SIGPIPE nor the failed write may spoil the result.
    auto run = run_ok(shell("echo done"), std::string(4'000'000, 'x'));
    EXPECT_EQ(run.standard_output, "done\n");
    EXPECT_TRUE(run.status.success());
}

TEST(RunCaptured, KillsAChildThatDoesNotAnswerInTime) {
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = {"60"};
    options.folder = "/";
    auto started = std::chrono::steady_clock::now();
    // The limit appears in the error in seconds: 200 ms as "0.2 s", and a whole second below as "1
    // s" without decimals.
    auto run = util::run_captured(options, 200ms);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), "/bin/sleep did not answer within 0.2 s");
    // Well under the 60 s of the sleep, so the child was killed rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    options.args = {"61"};
    auto late = util::run_captured(options, 1s);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "/bin/sleep did not answer within 1 s");
}

TEST(RunCaptured, TimeoutKillsTheGroupOfASessionLeader) {
    util_test::TempFolder folder;
    auto options = shell("sleep 60 & echo $! > " + (folder / "pid").string() + "; wait");
    options.session = Session::new_session;
    auto run = util::run_captured(options, 500ms);
    ASSERT_FALSE(run.has_value());
    std::ifstream pid_file(folder / "pid");
    pid_t grandchild = 0;
    pid_file >> grandchild;
    // Needed before the next check: a missing or empty file leaves 0, and as /proc has no entry
    // for pid 0, process_ended would call it ended.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(RunCaptured, AStopEndsTheRunAndItsGroupWhetherItsOutputIsOpenOrClosed) {
    // With its output open, the run is waiting on the pipes when the stop comes. With both closed
    // by exec, the pipes are at their end and it is waiting for the child alone. The stop must end
    // both waits.
    for (std::string closing : {"", "exec >/dev/null 2>&1; "}) {
        util_test::TempFolder folder;
        auto pid_file = folder / "pid";
        auto options = shell(closing + "sleep 60 & echo $! > " + pid_file.string() + "; wait");
        options.session = Session::new_session;
        util::StopFlag stop;
        std::thread stopper([&] {
            // Waits for the line feed, so that the pid is written in full, but for at most about
            // 30 s; then the stop is raised in any case.
            for (int i = 0; i < 3000 && !read_file(pid_file).ends_with('\n'); ++i) std::this_thread::sleep_for(10ms);
            stop.raise();
        });
        auto run = util::run_captured(options, 600s, {}, &stop);
        // Joined before the ASSERTs, since destroying a thread that is still joinable ends the
        // whole program.
        stopper.join();
        ASSERT_FALSE(run.has_value()) << closing;
        EXPECT_EQ(run.error(), "/bin/sh was stopped");
        auto noted = read_file(pid_file);
        ASSERT_TRUE(noted.ends_with('\n')) << closing;
        EXPECT_TRUE(process_ended(std::stoi(noted))) << closing;
    }
}

TEST(RunCaptured, WithItsStopRaisedNothingStarts) {
    util_test::TempFolder folder;
    util::StopFlag stop;
    stop.raise();
    // The file that touch would make is the evidence: with the stop already raised, the script
    // must not run at all.
    auto run = util::run_captured(shell("touch " + (folder / "ran").string()), 30s, {}, &stop);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), "/bin/sh was stopped");
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST(RunCaptured, ChildThatEndedWhileADescendantHoldsThePipeStillAnswers) {
    // The shell ends at once, but its background sleep keeps the pipe open for 3 s, past the 500
    // ms limit. As the child itself has ended, the result is its status and the output so far, not
    // a timeout.
    auto run = util::run_captured(shell("sleep 3 & echo done"), 500ms);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->standard_output, "done\n");
    EXPECT_TRUE(run->status.success());
}
