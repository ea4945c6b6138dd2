/*
 * Runs the data engine's commands through a running application, with a shell script in the place
 * of Node.js. The fixture builds a temporary folder, points the environment at it and makes it the
 * current folder; a test then puts the script where the application looks for Node.js and sends
 * commands. The script prints the arguments, folder and variables it was given as "key:value"
 * lines, which the tests pick apart with values(), and its third argument can make it fail, wait
 * or create a file. Other tests cover what is answered when nothing can be started: no Node.js, no
 * engine scripts, no free descriptors or a text too long for one argument.
 */
#include "app/engine_runner.hpp"
#include "setup/layout.hpp"
#include "support/descriptor_limit.hpp"
#include "support/running_app.hpp"
#include "util/fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

using shell::Json;
using testing_support::RunningApp;

namespace {

// A stand-in for the app-owned Node.js that reports what it was given.
constexpr char fake_node[] = R"sh(#!/bin/sh
for a in "$@"; do printf 'arg:%s\n' "$a"; done
printf 'cwd:%s\n' "$(pwd)"
printf 'db:%s\n' "$ZANDREL_DB_PATH"
printf 'artifacts:%s\n' "$ZANDREL_ARTIFACTS_DIR"
printf 'model:%s\n' "$ZANDREL_WEBSITE_AI_MODEL"
printf 'ollama:%s\n' "$ZANDREL_OLLAMA_HOST"
printf 'path:%s\n' "$PATH"
printf 'cloud:%s\n' "${ZDR_CLOUD_TOKEN-unset}"
printf 'output-root:%s\n' "${ZANDREL_DEMO_OUTPUT_ROOT-unset}"
case "$3" in
  fail) printf 'the engine failed\n' >&2; exit 3 ;;
  fail-quietly) exit 4 ;;
  odd-bytes) printf 'a\377b\n\n' ;;
  wait-for) i=0; while [ ! -e "$4" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done; printf 'waited\n' ;;
  create) : > "$4" ;;
esac
)sh";

class EngineRunnerTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's folders.
    // `repo` is built from this member, so this one has to be declared first.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zandrel-engine-" + std::to_string(::getpid()));
    std::filesystem::path repo = folder / "repo";
    // Read while the fixture is being constructed, before SetUp changes the current folder.
    std::filesystem::path previous_cwd = std::filesystem::current_path();

    void SetUp() override {
        std::filesystem::create_directories(repo / "scripts");
        std::ofstream(repo / "scripts/prospects.mts") << "// engine\n";
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("ZANDREL_REPO_DIR", repo.c_str(), 1);
        ::unsetenv("ZANDREL_OLLAMA_HOST");
        ::unsetenv("OLLAMA_HOST");
        // Deliberately not the repository: when a run reports the repository as its folder, the
        // application must have set it.
        std::filesystem::current_path(folder);
    }

    void TearDown() override {
        // Step out before the folder is removed. A process whose current folder is gone gets an
        // error when it asks for it, which the next fixture does on construction.
        std::filesystem::current_path(previous_cwd);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("ZANDREL_REPO_DIR");
        std::filesystem::remove_all(folder);
    }

    void install_fake_node() {
        auto bin = setup::node_install_dir() / "bin";
        std::filesystem::create_directories(bin);
        auto node = bin / "node";
        // The temporary stream closes at the end of the statement, so the script is complete and
        // no longer open for writing when it is first run.
        std::ofstream(node) << fake_node;
        std::filesystem::permissions(node, std::filesystem::perms::owner_all);
    }

    // Returns the rest of each line that starts with the key and a colon, in output order: for
    // "arg", the line "arg:get" gives "get". A variable gives one entry, the arguments one each. A
    // value with a line break would be cut at the break.
    static std::vector<std::string> values(std::string const& output, std::string const& key) {
        std::vector<std::string> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(key + ":")) found.push_back(line.substr(key.size() + 1));
        return found;
    }

    static shell::headless::ReplyOutcome engine(RunningApp& running, std::vector<std::string> const& args) {
        auto reply = running.platform().send("engine", Json{{"args", args}});
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(shell::headless::ReplyOutcome{});
    }
};

}  // namespace

TEST_F(EngineRunnerTest, PassesArgumentsUnchangedWithTheEngineEnvironment) {
    install_fake_node();
    RunningApp running;
    // Chosen so that a shell anywhere on the way would show: it would expand $HOME, run `tick`,
    // strip the quotes or split at the spaces.
    std::vector<std::string> args = {"get", "--id", "a $HOME \"quoted\" 'single' `tick`", "--body= spaced  out "};
    auto reply = engine(running, args);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto output = reply.value.get<std::string>();
    // Two arguments come before the caller's own, so the sub-command is the third one the script
    // sees, which is why it switches on "$3".
    std::vector<std::string> expected = {"--experimental-strip-types", "scripts/prospects.mts"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(values(output, "arg"), expected);
    EXPECT_EQ(values(output, "cwd"), std::vector<std::string>{repo.string()});
    auto data = (folder / "data/app.zandrel.desktop").string();
    EXPECT_EQ(values(output, "db"), std::vector<std::string>{data + "/zandrel.sqlite"});
    EXPECT_EQ(values(output, "artifacts"), std::vector<std::string>{data + "/artifacts"});
    EXPECT_EQ(values(output, "model"), std::vector<std::string>{"gemma4"});
    // SetUp removed both variables that could name another host, so this is the built-in default.
    EXPECT_EQ(values(output, "ollama"), std::vector<std::string>{"http://127.0.0.1:11435"});
    // Nothing in the test creates this folder, so the application must have done it.
    EXPECT_TRUE(std::filesystem::is_directory(data + "/playwright-browsers"));
}

TEST_F(EngineRunnerTest, GivesTheToolEnvironmentToExactlyFourSubCommands) {
    install_fake_node();
    RunningApp running;
    std::string own_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        std::vector<std::string> args;
        bool tool_environment;
    };
    // "Discover" and "discover " show that the name must match in case and to the last space. The
    // empty row shows that a run without a sub-command works and keeps the ordinary PATH.
    std::vector<Case> cases = {{{"discover", "--limit", "5"}, true},
                               {{"quick-check", "--id", "p"}, true},
                               {{"crawl-website"}, true},
                               {{"location-suggestions"}, true},
                               {{"Discover"}, false},
                               {{"discover "}, false},
                               {{"stats"}, false},
                               {{}, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(no sub-command)") : c.args.front());
        auto reply = engine(running, c.args);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        auto path = values(reply.value.get<std::string>(), "path");
        ASSERT_EQ(path.size(), 1u);
        if (c.tool_environment) {
            // Two checks are needed: this process's own PATH might happen to end with the system
            // folders too, so the ending alone would not show that it was replaced.
            EXPECT_TRUE(path[0].ends_with(std::string(setup::system_path))) << path[0];
            EXPECT_NE(path[0], own_path);
        } else {
            EXPECT_EQ(path[0], own_path);
        }
    }
}

TEST_F(EngineRunnerTest, ReturnsOutputWholeAndFailuresAsTheEnginesStandardError) {
    install_fake_node();
    RunningApp running;
    // The byte \377 is not valid UTF-8, and a JSON string cannot carry it as it is; it comes back
    // as the replacement character, three bytes long. Both line breaks at the end must survive, so
    // nothing is trimmed.
    auto odd = engine(running, {"odd-bytes"});
    ASSERT_TRUE(odd.ok);
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xBDb"
    // would be read as one escape.
    EXPECT_TRUE(
        odd.value.get<std::string>().ends_with("a\xEF\xBF\xBD"
                                               "b\n\n"))
        << odd.value.dump();

    // The script has already printed its "key:value" lines when it fails, and none of them may
    // turn up in the failure.
    auto failed = engine(running, {"fail"});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "the engine failed\n");

    // A failure without any error text stays an empty string; no message is made up for it.
    auto quiet = engine(running, {"fail-quietly"});
    EXPECT_FALSE(quiet.ok);
    EXPECT_EQ(quiet.value, "");
}

TEST_F(EngineRunnerTest, ExplainsAMissingNodeAndAMissingRepository) {
    RunningApp running;
    auto no_node = engine(running, {"stats"});
    EXPECT_FALSE(no_node.ok);
    EXPECT_EQ(no_node.value, "Zandrel is still preparing its local build runtime.");

    // The application is already running, so Node.js has to be looked up again for each run and
    // not just once at the start. The same goes for the repository folder changed next.
    install_fake_node();
    ::setenv("ZANDREL_REPO_DIR", (folder / "elsewhere").c_str(), 1);
    auto no_repo = engine(running, {"stats"});
    EXPECT_FALSE(no_repo.ok);
    EXPECT_EQ(no_repo.value, "could not locate the bundled engine scripts");
}

TEST_F(EngineRunnerTest, AsksToInstallNodeOnlyWhenItCannotRunAndGivesAnyOtherCauseAsItIs) {
    install_fake_node();
    RunningApp running;
    auto node = setup::node_install_dir() / "bin/node";
    // The file stays where it is and just loses its execute permission. This run therefore gets
    // past the check for a missing Node.js and fails at the start of the program.
    std::filesystem::permissions(node, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto not_executable = engine(running, {"stats"});
    EXPECT_FALSE(not_executable.ok);
    EXPECT_EQ(not_executable.value, "failed to run Node (is it installed via Settings?): Permission denied");

    std::filesystem::permissions(node, std::filesystem::perms::owner_all);
    std::string out_of_descriptors;
    {
        // Every descriptor this process may hold is taken, for the run alone.
        testing_support::SoftDescriptorLimit few(testing_support::open_descriptors() + 8);
        // Declared after the lowered limit and so destroyed before it: the descriptors are closed
        // first, then the limit returns to what it was.
        std::vector<util::Fd> taken;
        // Opens until the system refuses; an Fd that holds no valid descriptor ends the loop.
        for (util::Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
             fd = util::Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)))
            taken.push_back(std::move(fd));
        auto run = app::run_engine(running.app(), "gemma4", {"stats"}, {});
        // Kept in a variable outside the block, so that the comparison runs once descriptors are
        // available again.
        out_of_descriptors = run ? "ran: " + *run : run.error();
    }
    EXPECT_EQ(out_of_descriptors, "failed to run Node: failed to create pipe: Too many open files");
}

TEST_F(EngineRunnerTest, RunsCloudSubCommandsWithoutATokenWhileSignedOut) {
    install_fake_node();
    RunningApp running;
    auto reply = running.platform().send("engine_cloud", Json{{"args", {"delete", "--ids=p1"}}});
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->ok) << reply->value.dump();
    // The script prints "unset" only when the variable does not exist. A token passed as an empty
    // string would print nothing after the colon and fail here.
    EXPECT_EQ(values(reply->value.get<std::string>(), "cloud"), std::vector<std::string>{"unset"});
}

// Publishing keeps the demo files' rule, which needs the website output folder.
TEST_F(EngineRunnerTest, CloudRunsAreToldTheWebsiteOutputFolder) {
    install_fake_node();
    ::unsetenv("ZANDREL_DEMO_OUTPUT_ROOT");
    RunningApp running;
    auto sites = folder / "sites";
    std::filesystem::create_directories(sites);
    auto set = running.platform().send("build_set_output_root", Json{{"path", sites.string()}});
    ASSERT_TRUE(set && set->ok) << (set ? set->value.dump() : "no reply");
    auto reply = running.platform().send("engine_cloud", Json{{"args", {"deploy-demo", "--slug", "shop"}}});
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->value.dump() : "no reply");
    // The expected path is resolved first, since the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(values(reply->value.get<std::string>(), "output-root"),
              std::vector<std::string>{std::filesystem::canonical(sites).string()});
    // The same application with the same output folder set: an ordinary engine run must still not
    // be told about it.
    auto plain = engine(running, {"stats"});
    ASSERT_TRUE(plain.ok) << plain.value.dump();
    EXPECT_EQ(values(plain.value.get<std::string>(), "output-root"), std::vector<std::string>{"unset"});
}

TEST_F(EngineRunnerTest, ASlowRunHoldsUpNeitherOtherCommandsNorOtherRuns) {
    install_fake_node();
    RunningApp running;
    auto marker = folder / "marker";
    // The script looks for the marker up to 2400 times, 0.05 seconds apart. That is two minutes,
    // twice as long as the wait for app_paths below, so it is still running when that answer is
    // checked.
    auto slow = running.platform().send_async("engine", Json{{"args", {"wait-for", marker.string()}}}.dump());
    auto paths = running.platform().send_async("app_paths", "{}");
    ASSERT_EQ(paths.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "app_paths waited behind the engine run";
    EXPECT_TRUE(paths.get().ok);
    // Shows that app_paths was answered during the run, not after it.
    EXPECT_NE(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // A second run starts beside the first and is what lets it end.
    auto second = engine(running, {"create", marker.string()});
    EXPECT_TRUE(second.ok) << second.value.dump();
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto first = slow.get();
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_TRUE(first.value.get<std::string>().ends_with("waited\n")) << first.value.dump();
}

TEST_F(EngineRunnerTest, ATextLongerThanOneArgumentCarriesIsRefusedBeforeAnyProcessStarts) {
    // Counts its runs and tells the size of its last argument.
    auto runs = folder / "runs";
    auto bin = setup::node_install_dir() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "node") << "#!/bin/sh\necho run >> '" << runs.string()
                                << "'\nfor a in \"$@\"; do last=$a; done\nprintf '%s' \"${#last}\"\n";
    std::filesystem::permissions(bin / "node", std::filesystem::perms::owner_all);
    // Each run adds one line, so the number of line breaks is the number of runs; a file that does
    // not exist yet counts as zero.
    auto count_runs = [&] {
        std::ifstream in(runs);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    // Linux allows 32 pages for one argument, including the zero byte that ends it. With pages of
    // 4096 bytes that is 131072, which leaves 131071 for the text.
    std::size_t const limit = 32 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) - 1;
    RunningApp running;
    for (std::string command : {"engine", "engine_cloud"}) {
        SCOPED_TRACE(command);
        // The file of runs carries over from the first command to the second, so each round
        // compares with its own starting count.
        auto runs_before = count_runs();
        // "--body=" takes 7 bytes, so the whole argument is exactly as long as the limit.
        auto at_limit = "--body=" + std::string(limit - 7, 'n');
        auto reply = running.platform().send(command, Json{{"args", {"add-note", "--id", "p1", at_limit}}});
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->ok) << reply->value.dump().substr(0, 300);
        EXPECT_EQ(reply->value, std::to_string(limit)) << "the longest text an argument carries arrives whole";
        EXPECT_EQ(count_runs(), runs_before + 1);

        // One more character, but two bytes in UTF-8: 131071 becomes 131073, the limit + 2 named
        // in the message. A count of characters would give one less. The size in KiB is (131071 +
        // 1) / 1024 = 128.
        auto too_long = at_limit + "é";
        reply = running.platform().send(command, Json{{"args", {"add-note", "--id", "p1", too_long}}});
        ASSERT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, "This text is too long: it holds " + std::to_string(limit + 2) +
                                    " bytes, and at most " + std::to_string(limit) + " bytes (" +
                                    std::to_string((limit + 1) / 1024) +
                                    " KiB) can go to the data engine in one piece. Shorten it and try again.");
        EXPECT_EQ(count_runs(), runs_before + 1) << "no process was started";
    }
}
