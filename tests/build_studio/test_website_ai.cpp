// The local website AI against the stand-in model server (tests/fakes/fake-model-server.mjs)
// and shell stand-ins for the Ollama command line.

#include "build_studio/build_state_fixture.hpp"
#include "build_studio/ollama_service.hpp"
#include "build_studio/website_ai.hpp"
#include "build_studio/website_ai_commands.hpp"
#include "build_studio/website_ai_paths.hpp"
#include "util/crypto.hpp"
#include "util/fd.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using build::PullStatus;
using setup_test::read_text;
using setup_test::write_executable;
using setup_test::write_text;

// The full tag has to match exactly, case included, before a model counts as installed, although a
// request for it may be spelled in several ways.
std::string const tag = "gemma4:12b-it-q4_K_M";
std::string const node = setup_test::node_program;
std::string const fakes = setup_test::fakes_folder;

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int unused_port() {
    util::Fd socket_fd(::socket(AF_INET, SOCK_STREAM, 0));
    // The port stays zero here, which lets the kernel pick a free one at bind; getsockname then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// The stand-in model server run as a program, with a reply script and a request log.
class FakeModelServer {
public:
    // The address is known once the program has started, so url_ and child_ are filled in the body
    // and not in the initialiser list. The process handle moves into the object and is kept as
    // long as the object lives.
    FakeModelServer(fs::path const& work, std::string const& models)
        : script_(work / "model-script.json"), log_(work / "model-requests.jsonl") {
        auto fake = setup_test::start_fake(
            "fake-model-server.mjs", {"--models", models, "--script", script_.string(), "--log", log_.string()}, work);
        child_.emplace(std::move(fake.child));
        url_ = std::move(fake.url);
    }
    [[nodiscard]] std::string const& url() const { return url_; }
    // Replaces replies from the next request on (see the stand-in's header).
    void script(util::Json const& replies) const { write_text(script_, replies.dump()); }
    // Reads the log file afresh on each call, so a later call also sees the requests made in
    // between. One log line holds one JSON record.
    [[nodiscard]] std::vector<util::Json> requests() const {
        std::vector<util::Json> seen;
        for (auto const& line : setup_test::lines_of(log_)) seen.push_back(util::Json::parse(line));
        return seen;
    }
    [[nodiscard]] std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (auto const& request : requests()) seen.push_back(request["path"].get<std::string>());
        return seen;
    }

private:
    // Both file names are fixed inside the work folder, so two of these servers in one folder
    // would share a reply script and a request log.
    fs::path script_;
    fs::path log_;
    std::string url_;
    std::optional<util::Child> child_;
};

// One progress report without its choice and model, which pull() checks as the report arrives. The
// default comparison also tells an absent count from a count of zero.
struct Step {
    PullStatus status;
    std::string message;
    std::optional<std::uint64_t> completed;
    std::optional<std::uint64_t> total;
    std::optional<double> percent;
    bool operator==(Step const&) const = default;
};

// Lets GoogleTest print readable steps when two lists differ. Absent counts are left out of the
// text, so a printed zero is a real zero.
std::ostream& operator<<(std::ostream& out, Step const& step) {
    out << build::pull_status_name(step.status) << " \"" << step.message << "\"";
    if (step.completed) out << " completed " << *step.completed;
    if (step.total) out << " total " << *step.total;
    if (step.percent) out << " percent " << *step.percent;
    return out;
}

// Gives a test its own environment in which no runtime, server or release service is reachable
// until the test sets one up. serve_models() supplies a server that already answers,
// use_silent_address() an address where one may be started later, and install_cli() a command line
// that could start it or pull a model. The helpers talk to the application through environment
// variables and files under root(), so they have to run before the call under test.
class WebsiteAi : public build_test::BuildTest {
protected:
    void SetUp() override {
        build_test::BuildTest::SetUp();
        // These two paths are candidates whatever the environment says, and several expected
        // messages state that they do not exist. With a real program there the tests would run it,
        // so the test body is skipped.
        if (fs::exists("/opt/homebrew/bin/ollama") || fs::exists("/usr/local/bin/ollama"))
            GTEST_SKIP() << "a real Ollama sits where the application looks for one";
        // Values inherited from the shell that runs the tests would steer the application to
        // another server, program or models folder.
        for (auto name :
             {"ZANDREL_OLLAMA_HOST", "OLLAMA_HOST", "OLLAMA_BIN", "OLLAMA_MODELS", "ORV_OLLAMA_RELEASES_API"})
            env.unset(name);
        // Only the stand-ins this test puts there are found on the search path.
        env.set("PATH", (root() / "path-bin").string() + ":/usr/bin:/bin");
        // An install of the runtime ends at a closed port, never outside this machine.
        env.set("ZANDREL_OLLAMA_RELEASES_API", "http://127.0.0.1:" + std::to_string(unused_port()));
    }
    // A negative process id signals the whole process group, so children of a started server end
    // with it; this relies on that server leading its own group. It comes before the base class's
    // TearDown because the list of ids lies under root().
    void TearDown() override {
        // The servers the application started are meant to outlive it; the test ends them.
        for (auto const& line : setup_test::lines_of(root() / "serve-pids.txt")) ::kill(-std::stoi(line), SIGKILL);
        build_test::BuildTest::TearDown();
    }

    FakeModelServer& serve_models(std::string const& models = tag) {
        // Emplacing replaces a server from an earlier call, so a reference returned by that call
        // must not be used afterwards.
        server_.emplace(root(), models);
        env.set("ZANDREL_OLLAMA_HOST", server_->url());
        return *server_;
    }
    // The website AI address points at a port where nothing answers yet.
    int use_silent_address() {
        // The port goes back to the caller, which needs it to spell out the address it expects. A
        // server that the application starts later can listen on the same port.
        int port = unused_port();
        env.set("ZANDREL_OLLAMA_HOST", "http://127.0.0.1:" + std::to_string(port));
        return port;
    }

    // An Ollama command-line stand-in at `path`: records each run's arguments and its
    // OLLAMA_ variables; "serve" runs `serve`, "pull" runs `pull` (shell text).
    fs::path install_cli(fs::path const& path, std::string const& serve, std::string const& pull) {
        // The single quotes keep a path with spaces in one piece within the shell text; root()
        // must hold no single quote itself.
        auto const calls = "'" + (root() / "ollama-calls.txt").string() + "'";
        auto const pids = "'" + (root() / "serve-pids.txt").string() + "'";
        std::string script = "#!/bin/sh\n";
        // One run appends two lines to the call log, first the program with its arguments and then
        // its variables. A test that expects a single run therefore counts two lines.
        script += "echo \"$0 $*\" >> " + calls + "\n";
        script += "echo \"OLLAMA_HOST=$OLLAMA_HOST OLLAMA_MODELS=$OLLAMA_MODELS\" >> " + calls + "\n";
        script += "case \"$1\" in\n";
        // The process id is written before the given text runs. If that text uses exec, the new
        // program keeps the id, so TearDown can still find it.
        script += "serve) echo $$ >> " + pids + "\n" + serve + "\n;;\n";
        // The given text decides the exit status of the pull: "exit 3" ends the whole script with
        // 3. An argument other than serve or pull matches no branch and the script ends with 0.
        script += "pull) " + pull + "\n;;\n";
        script += "esac\n";
        write_executable(path, script);
        return path;
    }
    fs::path install_app_owned_cli(std::string const& serve, std::string const& pull) {
        return install_cli(setup::ollama_install_dir() / "bin/ollama", serve, pull);
    }
    // "serve" that brings the stand-in model server up on the port of OLLAMA_HOST.
    [[nodiscard]] static std::string serve_model_server(std::string const& models = tag) {
        return "exec '" + node + "' '" + fakes + "/fake-model-server.mjs' --port \"${OLLAMA_HOST##*:}\" --models '" +
               models + "'";
    }
    [[nodiscard]] std::vector<std::string> cli_calls() const {
        // A log that does not exist yet reads as no calls, which is how tests show that nothing
        // was run.
        return setup_test::lines_of(root() / "ollama-calls.txt");
    }

    // Runs the download, keeping every progress step.
    Result<build::WebsiteAiPullResult> pull(build::BuildState const& state, std::string const& model = "gemma4") {
        // A test may download several times with one fixture; without this the steps of earlier
        // runs would be compared too.
        steps.clear();
        return state.pull_website_ai_model(model, [&](build::WebsiteAiPullProgress const& progress) {
            // Whatever spelling was asked for, the reports carry the catalogue's choice and full
            // tag. A request for "Gemma4" still reports "gemma4".
            EXPECT_EQ(progress.choice, "gemma4");
            EXPECT_EQ(progress.model, tag);
            steps.push_back({progress.status, progress.message, progress.completed, progress.total, progress.percent});
        });
    }
    [[nodiscard]] std::vector<PullStatus> statuses() const {
        std::vector<PullStatus> seen;
        for (auto const& step : steps) seen.push_back(step.status);
        return seen;
    }

    // The place where the application is expected to keep models. Nothing in this fixture creates
    // it, so its existence shows that the application did.
    [[nodiscard]] fs::path models_dir() const { return data() / "ai-models/ollama"; }

    std::vector<Step> steps;

private:
    // Empty until serve_models() is called, so a test without that call has no model server of its
    // own.
    std::optional<FakeModelServer> server_;
};

// The end of the message when all candidates fail: the two fixed places come last in the trial
// order. It starts with the separator because the text of another candidate precedes it.
std::string const not_found_texts =
    " | /opt/homebrew/bin/ollama: No such file or directory | /usr/local/bin/ollama: No such file or directory";
std::string const preparing = "Preparing Gemma 4 12B and the local website AI runtime.";
std::string const switching = "Download progress is switching to a compatibility path.";
std::string const ready = "Gemma 4 12B is ready and selected.";

// --- the catalogue and the records ------------------------------------------------------

TEST(WebsiteAiCatalogue, OffersGemmaForEveryAcceptedSpellingOnly) {
    // Outer blanks and letter case do not matter, and the names "qwen" and "gemma" lead to the
    // same single row as the full tag.
    for (std::string text : {"gemma4", "  GEMMA4:12B-IT-Q4_K_M \t", "QwEn", "qwen", "Gemma", "gemma4:12b-it-q4_k_m"}) {
        auto row = build::website_ai_model_def(text);
        ASSERT_TRUE(row.has_value()) << text;
        EXPECT_EQ(row->choice, "gemma4");
        EXPECT_EQ(row->label, "Gemma 4 12B");
        EXPECT_EQ(row->model, tag);
    }
    // The whole text has to match an accepted name. A prefix such as "gemma4:", another
    // quantisation of the same model or a blank text gets the error and not a default.
    for (std::string text : {"", "   ", "gemma4:12b-it-q8_0", "gemma4:", "llama3", "gemma 4", "qwen2.5"})
        EXPECT_EQ(setup_test::error_text(build::website_ai_model_def(text)),
                  "local website AI uses Gemma 4 12B for analysis")
            << text;
}

TEST(WebsiteAiCatalogue, PercentNeedsBothCountsAndATotalAndStaysWithinAHundred) {
    auto row = *build::website_ai_model_def("gemma4");
    struct Case {
        std::optional<std::uint64_t> completed, total;
        std::optional<double> percent;
    };
    // 50 of 200 gives 25 percent. 300 of 200 is held at 100, while the counts themselves are
    // passed on unchanged. A total of zero or a missing count gives no percentage, which avoids a
    // division by zero and keeps "unknown" apart from 0 of 4096, a real 0.0.
    for (auto const& [completed, total, percent] : std::vector<Case>{{50, 200, 25.0},
                                                                     {1, 8, 12.5},
                                                                     {0, 4096, 0.0},
                                                                     {300, 200, 100.0},
                                                                     {50, 0, std::nullopt},
                                                                     {0, 0, std::nullopt},
                                                                     {std::nullopt, 200, std::nullopt},
                                                                     {50, std::nullopt, std::nullopt}}) {
        auto progress = build::website_ai_pull_progress(row, PullStatus::downloading, "m", completed, total);
        EXPECT_EQ(progress.completed, completed);
        EXPECT_EQ(progress.total, total);
        EXPECT_EQ(progress.percent, percent) << completed.value_or(0) << "/" << total.value_or(0);
    }
    // Comparing the written text fixes the order of the keys and the number format too: the
    // percentage is a double and appears as 25.0.
    EXPECT_EQ(util::dump_compact(
                  build::to_json(build::website_ai_pull_progress(row, PullStatus::downloading, "pulling", 50, 200))),
              R"({"choice":"gemma4","model":"gemma4:12b-it-q4_K_M","status":"downloading","message":"pulling",)"
              R"("completed":50,"total":200,"percent":25.0})");
    // Counts that are not known are written as null, so a reader finds the same seven keys in each
    // report.
    EXPECT_EQ(util::dump_compact(build::to_json(build::website_ai_pull_progress(row, PullStatus::fallback, "x"))),
              R"({"choice":"gemma4","model":"gemma4:12b-it-q4_K_M","status":"fallback","message":"x",)"
              R"("completed":null,"total":null,"percent":null})");
}

// --- the Ollama children and the model list ---------------------------------------------

TEST_F(WebsiteAi, ChildrenGetTheAddressWithoutSchemeAndTheModelsFolder) {
    struct Case {
        std::optional<std::string> zandrel_host, ollama_host;
        std::string base_url, child_host;
    };
    // The first value loses its outer blanks and trailing slashes and gains a scheme. In the
    // second, an empty ZANDREL_OLLAMA_HOST still hides OLLAMA_HOST and leads to the default
    // address on port 11435. The third falls through to OLLAMA_HOST and keeps https in the base
    // address. The last shows that the child's address loses repeated schemes, while the base
    // address keeps them.
    for (auto const& [zandrel_host, ollama_host, base_url, child_host] : std::vector<Case>{
             {" 127.0.0.1:9999// ", std::nullopt, "http://127.0.0.1:9999", "127.0.0.1:9999"},
             {"", "http://10.0.0.2:1234", "http://127.0.0.1:11435", "127.0.0.1:11435"},
             {std::nullopt, "https://models.example:8443/", "https://models.example:8443", "models.example:8443"},
             {std::nullopt, std::nullopt, "http://127.0.0.1:11435", "127.0.0.1:11435"},
             {"http://https://box:7", std::nullopt, "http://https://box:7", "box:7"},
         }) {
        // Both variables are set or removed in each round, because a value left from the previous
        // case would decide the next one.
        zandrel_host ? env.set("ZANDREL_OLLAMA_HOST", *zandrel_host) : env.unset("ZANDREL_OLLAMA_HOST");
        ollama_host ? env.set("OLLAMA_HOST", *ollama_host) : env.unset("OLLAMA_HOST");
        EXPECT_EQ(build::ollama_base_url(), base_url);
        util::SpawnOptions command;
        // An unrelated variable has to pass through, an inherited OLLAMA_HOST has to be replaced,
        // and OLLAMA_MODELS has to be added although it was not there.
        command.environment = {{"KEEP", "1"}, {"OLLAMA_HOST", "inherited"}};
        build::configure_ollama_command(command, build::ollama_base_url());
        EXPECT_EQ(
            command.environment,
            (util::Environment{{"KEEP", "1"}, {"OLLAMA_HOST", child_host}, {"OLLAMA_MODELS", models_dir().string()}}))
            << base_url;
    }
}

TEST_F(WebsiteAi, CandidatesComeInTrialOrderAndBareNamesOnlyFromAbsoluteSearchFolders) {
    auto const fixed = std::vector<std::string>{"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama"};
    // With no app-owned program, no OLLAMA_BIN and nothing on the search path, just the two fixed
    // places remain. They are listed without a check that they exist.
    EXPECT_EQ(build::ollama_cli_candidates(), fixed);

    // A relative folder and a file that cannot run are passed over.
    fs::create_directories(root() / "relative");
    write_executable(root() / "relative/ollama", "#!/bin/sh\n");
    write_text(root() / "not-runnable/ollama", "#!/bin/sh\n");
    write_executable(root() / "found/ollama", "#!/bin/sh\n");
    write_executable(root() / "found/my-ollama", "#!/bin/sh\n");
    auto const working_folder = fs::current_path();
    // From this folder the relative entry "relative" really leads to a runnable file, so its
    // absence from the list shows that it was refused and not merely missing. The working folder
    // belongs to the whole process and is put back at the end.
    fs::current_path(root());
    env.set("PATH", "relative:" + (root() / "not-runnable").string() + ":" + (root() / "found").string());
    // A value of blanks counts as not set and adds no candidate.
    env.set("OLLAMA_BIN", "  ");
    EXPECT_EQ(build::ollama_cli_candidates(),
              (std::vector<std::string>{(root() / "found/ollama").string(), fixed[0], fixed[1]}));

    auto owned = install_app_owned_cli("", "");
    env.set("OLLAMA_BIN", " /custom/ollama");  // used untrimmed
    // This is the full trial order: the app-owned program, OLLAMA_BIN, the program found on the
    // search path, then the fixed places. A value with a slash is taken as a path and listed even
    // though no such file exists.
    EXPECT_EQ(build::ollama_cli_candidates(),
              (std::vector<std::string>{owned.string(), " /custom/ollama", (root() / "found/ollama").string(), fixed[0],
                                        fixed[1]}));
    // A name without a slash is looked up in the search folders. It takes the second place because
    // the app-owned program is still first.
    env.set("OLLAMA_BIN", "my-ollama");
    EXPECT_EQ(build::ollama_cli_candidates()[1], (root() / "found/my-ollama").string());
    // A bare name that is found nowhere is dropped from the list, which leaves the app-owned
    // program, the one on the search path and the two fixed places.
    env.set("OLLAMA_BIN", "missing-ollama");
    EXPECT_EQ(build::ollama_cli_candidates().size(), 4u);
    fs::current_path(working_folder);
}

TEST_F(WebsiteAi, ModelListKeepsEachNameOnceInOrderAndNamesWhatWentWrong) {
    auto& server = serve_models();
    EXPECT_EQ(build::ollama_model_names(server.url()), std::vector<std::string>{tag});

    struct Case {
        util::Json tags;
        Result<std::vector<std::string>> expected;
    };
    // Wraps a text as the error side of a Result, so that lists and failures can stand in one
    // table and be compared with the same equality.
    auto failed = [](std::string text) { return Result<std::vector<std::string>>(std::unexpected(std::move(text))); };
    // In the first reply, a:1 appears as both name and model and is kept once, while b:1 and
    // b:latest differ and are both kept, name first. The entry with just a digest adds nothing,
    // and the repeated b:latest is dropped. A missing or null list means no models, but a list or
    // entry of the wrong type is an error. The 404 case has a readable body, so the HTTP status
    // has to be judged before the body.
    std::vector<Case> cases{
        {{{"body", R"({"models":[{"name":"a:1","model":"a:1"},{"name":"b:1","model":"b:latest","size":3},)"
                   R"({"model":"c:1"},{"digest":"x"},{"name":"b:latest"}],"extra":true})"}},
         std::vector<std::string>{"a:1", "b:1", "b:latest", "c:1"}},
        {{{"body", "{}"}}, std::vector<std::string>{}},
        {{{"body", R"({"models":null})"}}, std::vector<std::string>{}},
        {{{"body", R"({"models":"all"})"}}, failed("could not read Ollama models: field `models` is not a list")},
        {{{"body", R"({"models":[{"name":7}]})"}},
         failed("could not read Ollama models: field `name` is not a string")},
        {{{"body", R"({"models":[3]})"}},
         failed("could not read Ollama models: an entry of `models` is not an object")},
        {{{"body", "[]"}}, failed("could not read Ollama models: the reply is not a JSON object")},
        {{{"status", 404}, {"body", "{}"}}, failed("Ollama returned HTTP 404 Not Found")},
        {{{"status", 503}}, failed("Ollama returned HTTP 503 Service Unavailable")},
    };
    for (auto const& [tags, expected] : cases) {
        server.script({{"tags", tags}});
        EXPECT_EQ(build::ollama_model_names(server.url()), expected) << tags.dump();
    }
    // The rest of this message comes from the JSON parser, so just the part the application puts
    // in front is compared.
    server.script({{"tags", {{"body", "not json"}}}});
    EXPECT_TRUE(setup_test::error_text(build::ollama_model_names(server.url()))
                    .starts_with("could not read Ollama models: failed to parse JSON"));

    // A refused connection gets its own wording, apart from a server that answers with an error
    // status. The transport detail at its end is not compared.
    auto silent = "http://127.0.0.1:" + std::to_string(unused_port());
    EXPECT_TRUE(setup_test::error_text(build::ollama_model_names(silent))
                    .starts_with("Ollama is not running locally: request failed: "))
        << setup_test::error_text(build::ollama_model_names(silent));
}

// --- the status ------------------------------------------------------------------------------

TEST_F(WebsiteAi, StatusOfAServerWithTheModelSaysReady) {
    // The server also lists a model outside the catalogue; the status must still show the single
    // row that the application offers.
    auto& server = serve_models("other:1," + tag);
    auto state = make();
    auto status = state.website_ai_status();
    EXPECT_EQ(util::dump_compact(build::to_json(status)),
              R"({"running":true,"baseUrl":")" + server.url() +
                  R"(","installUrl":"app-managed","selected":"gemma4","models":[{"choice":"gemma4",)"
                  R"("label":"Gemma 4 12B","model":"gemma4:12b-it-q4_K_M","pullCommand":"ollama pull )"
                  R"(gemma4:12b-it-q4_K_M","installed":true}],)"
                  R"("message":"Local website AI is downloaded and ready for full Website Check."})");
    // Asking for the status costs one request for the list and starts no download.
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/api/tags"});
}

TEST_F(WebsiteAi, StatusCountsOnlyTheExactTagAsInstalled) {
    auto& server = serve_models();
    auto state = make();
    std::string const download_text =
        "Download local website AI to enable full Website Check with screenshots and page reasoning.";
    // The three replies hold the tag in other letter case, a longer name that begins with the tag,
    // and no list at all. None of them may count as installed. The server does answer, so the
    // message offers the download and does not say that nothing is set up.
    for (auto const& body : {R"({"models":[{"name":"GEMMA4:12B-IT-Q4_K_M","model":"GEMMA4:12B-IT-Q4_K_M"}]})",
                             R"({"models":[{"name":"gemma4:12b-it-q4_K_M-v2"}]})", "{}"}) {
        server.script({{"tags", {{"body", body}}}});
        auto status = state.website_ai_status();
        EXPECT_TRUE(status.running) << body;
        ASSERT_EQ(status.models.size(), 1u);
        EXPECT_FALSE(status.models[0].installed) << body;
        EXPECT_EQ(status.message, download_text) << body;
    }
}

TEST_F(WebsiteAi, StatusWithoutServerOrRuntimeStartsAndInstallsNothing) {
    // Every place a start or an install could go is watched: a command line on the
    // search path and a release service that logs each request.
    FakeModelServer releases(root(), "");
    env.set("ZANDREL_OLLAMA_RELEASES_API", releases.url());
    // This program works and would bring up a server that has the model. Should the status call
    // start it, both the running flag and the call log would show it.
    install_cli(root() / "path-bin/ollama", serve_model_server(), "exit 0");
    use_silent_address();
    auto status = make().website_ai_status();
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.models.at(0).installed);
    EXPECT_EQ(status.models.at(0).pull_command, "ollama pull " + tag);
    EXPECT_EQ(status.message, "Local website AI is not set up yet. Download it to enable full Website Check.");
    EXPECT_EQ(status.install_url, "app-managed");
    EXPECT_EQ(cli_calls(), std::vector<std::string>{});
    EXPECT_EQ(releases.requests().size(), 0u);
    // Even the models folder stays absent, so looking at the status leaves no trace on disk.
    EXPECT_FALSE(fs::exists(models_dir()));
}

TEST_F(WebsiteAi, StatusStartsTheAppOwnedServerWhenNoneAnswers) {
    int port = use_silent_address();
    // Unlike a program found on the search path, the app-owned one may be started by a status
    // call. The pull text plays no part here.
    auto owned = install_app_owned_cli(serve_model_server(), "exit 0");
    auto status = make().website_ai_status();
    EXPECT_TRUE(status.running);
    EXPECT_TRUE(status.models.at(0).installed);
    EXPECT_EQ(status.base_url, "http://127.0.0.1:" + std::to_string(port));
    // Two log lines are one run. The child receives the address without its scheme, and the models
    // folder is passed as an absolute path of the application's own.
    EXPECT_EQ(cli_calls(),
              (std::vector<std::string>{owned.string() + " serve", "OLLAMA_HOST=127.0.0.1:" + std::to_string(port) +
                                                                       " OLLAMA_MODELS=" + models_dir().string()}));
    EXPECT_TRUE(fs::is_directory(models_dir()));
    // A second look finds it answering and starts nothing more.
    EXPECT_TRUE(make().website_ai_status().running);
    // The count is still that of one run: the server outlived the state object that started it,
    // and the second state found it by its address.
    EXPECT_EQ(cli_calls().size(), 2u);
}

// --- making sure the server answers ------------------------------------------------------

TEST_F(WebsiteAi, ServerStartNamesEveryCandidateThatCouldNotStart) {
    use_silent_address();
    auto owned = setup::ollama_install_dir() / "bin/ollama";
    // A file without the execute bit fails with "Permission denied", which differs from the text
    // for a missing file. The message therefore tells the two cases apart.
    write_text(owned, "#!/bin/sh\n");  // there, but not runnable
    env.set("OLLAMA_BIN", (root() / "nowhere/ollama").string());
    // The failures are joined in trial order. The search path adds no entry because no program was
    // found there, and a failed start does not stop the next candidate from being tried.
    EXPECT_EQ(setup_test::error_text(build::ensure_ollama_service(build::ollama_base_url())),
              "Local website AI runtime is not available yet. " + owned.string() + ": Permission denied | " +
                  (root() / "nowhere/ollama").string() + ": No such file or directory" + not_found_texts);
}

TEST_F(WebsiteAi, ServerThatNeverAnswersIsReportedAndLeftRunning) {
    use_silent_address();
    // The process starts well but listens on no port, so the call waits until its own deadline.
    // The sleep has to outlast that wait, since the process must still be alive afterwards; exec
    // makes the recorded id that of the sleep itself.
    install_app_owned_cli("exec /bin/sleep 120", "exit 0");
    EXPECT_EQ(setup_test::error_text(build::ensure_ollama_service(build::ollama_base_url())),
              "Local website AI started but was not ready in time. Try again in a moment.");
    auto pids = setup_test::lines_of(root() / "serve-pids.txt");
    ASSERT_EQ(pids.size(), 1u);
    // Signal 0 delivers nothing and just reports whether the process exists.
    EXPECT_EQ(::kill(std::stoi(pids[0]), 0), 0) << "the started server was stopped";
}

TEST_F(WebsiteAi, ServerPreparationFailuresSayWhatIsMissing) {
    use_silent_address();
    // There is no program to start, and the attempt to install one ends at the closed port from
    // SetUp. The models folder is there all the same, so it is made before the runtime is looked
    // for.
    EXPECT_EQ(setup_test::error_text(build::ensure_ollama_service(build::ollama_base_url())),
              "Local website AI runtime could not be prepared on this device.");
    EXPECT_TRUE(fs::is_directory(models_dir()));

    // A plain file now stands where the parent folder belongs, so the models folder cannot be
    // created. A working program is in place, and the empty call log shows that the storage
    // failure comes before any start.
    fs::remove_all(data() / "ai-models");
    write_text(data() / "ai-models", "a file where the folder belongs");
    install_app_owned_cli(serve_model_server(), "exit 0");
    EXPECT_EQ(setup_test::error_text(build::ensure_ollama_service(build::ollama_base_url())),
              "could not prepare local website AI storage");
    EXPECT_EQ(cli_calls(), std::vector<std::string>{});
}

// --- selecting ---------------------------------------------------------------------------------

TEST_F(WebsiteAi, SelectingWritesTheSettingsFileAndKeepsItsOtherKeys) {
    // The file starts with another model and two unrelated settings, so a writer that stores just
    // the model would lose the folder and the concurrency of 4.
    write_text(settings_file(),
               R"({"outputRoot":")" + sites().string() + R"(","concurrency":4,"websiteAiModel":"old"})");
    auto state = make();
    // The alias is trimmed and matched without regard to case, and the catalogue's choice is
    // stored, not the text that was passed in.
    auto config = build::set_website_ai_model_command(state, "  QWEN ");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ((*config)["websiteAiModel"], "gemma4");
    EXPECT_EQ(state.website_ai_model(), "gemma4");
    // Reading the file again checks what reached the disk; the state's own value could be right
    // without it.
    auto stored = build::load_settings(settings_file());
    EXPECT_EQ(stored.website_ai_model, "gemma4");
    EXPECT_EQ(stored.output_root, sites().string());
    EXPECT_EQ(stored.concurrency, 4u);

    auto before = read_text(settings_file());
    // The name is checked before anything is written, so a refused one leaves the file as it was,
    // character for character.
    EXPECT_EQ(setup_test::error_text(build::set_website_ai_model_command(state, "llama3")),
              "local website AI uses Gemma 4 12B for analysis");
    EXPECT_EQ(read_text(settings_file()), before);
}

TEST_F(WebsiteAi, SelectingFailsWithTheWritersMessageWhenTheFileCannotBeWritten) {
    auto state = make();
    // The state is made first, while no such folder exists, so that just the later save meets it.
    fs::create_directories(settings_file());  // a folder where the file belongs
    auto config = state.set_website_ai_model("gemma4");
    ASSERT_FALSE(config.has_value());
    EXPECT_TRUE(config.error().starts_with("failed to save build settings: ")) << config.error();
    EXPECT_EQ(state.website_ai_model(), "gemma4");
}

// --- downloading ------------------------------------------------------------------------------

TEST_F(WebsiteAi, DownloadStreamsProgressThenSelectsAndReportsReady) {
    // The server starts without models, which forces a real download.
    auto& server = serve_models("");
    auto state = make();
    auto result = pull(state, "Gemma4");
    ASSERT_TRUE(result.has_value()) << result.error();
    // The first two steps are the application's own; the next five repeat the stream's lines, with
    // 2048 of 4096 as 50 percent. The server's "success" is still reported as downloading.
    // Complete comes after the model is selected and carries 1 of 1, so that its percentage is
    // 100.
    EXPECT_EQ(steps, (std::vector<Step>{
                         {PullStatus::starting, preparing, {}, {}, {}},
                         {PullStatus::downloading, "Downloading Gemma 4 12B through Ollama.", {}, {}, {}},
                         {PullStatus::downloading, "pulling manifest", {}, {}, {}},
                         {PullStatus::downloading, "downloading", 0, 4096, 0.0},
                         {PullStatus::downloading, "downloading", 2048, 4096, 50.0},
                         {PullStatus::downloading, "downloading", 4096, 4096, 100.0},
                         {PullStatus::downloading, "success", {}, {}, {}},
                         {PullStatus::complete, ready, 1, 1, 100.0},
                     }));
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->message, ready);
    EXPECT_EQ(result->config.website_ai_model, "gemma4");
    EXPECT_TRUE(result->status.running);
    // The server had no model at the start, so the status in the result must have been read after
    // the download.
    EXPECT_TRUE(result->status.models.at(0).installed);
    EXPECT_EQ(build::load_settings(settings_file()).website_ai_model, "gemma4");

    auto requests = server.requests();
    // Requests for the model list are left out of the count, since it is the number of downloads
    // that matters here.
    auto pulls = std::ranges::count_if(requests, [](auto const& r) { return r["path"] == "/api/pull"; });
    EXPECT_EQ(pulls, 1);
    for (auto const& request : requests) {
        if (request["path"] != "/api/pull") continue;
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["contentType"], "application/json");
        // The server is asked for the full tag and not for the short choice.
        EXPECT_EQ(request["body"], R"({"model":"gemma4:12b-it-q4_K_M","stream":true})");
    }
    auto json = build::to_json(*result);
    std::vector<std::string> keys;
    for (auto const& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "message", "config", "status"}));
    EXPECT_EQ(json["config"], build::to_json(result->config));
    EXPECT_EQ(json["status"], build::to_json(result->status));
}

TEST_F(WebsiteAi, DownloadOfAnInstalledModelRequestsNothingButStillSelects) {
    auto& server = serve_models();
    auto state = make();
    auto result = pull(state);
    ASSERT_TRUE(result.has_value()) << result.error();
    // No downloading step may appear between the two. The closing step still reports 1 of 1, so a
    // listener sees the same ending as after a real download.
    EXPECT_EQ(steps, (std::vector<Step>{{PullStatus::starting, preparing, {}, {}, {}},
                                        {PullStatus::complete, ready, 1, 1, 100.0}}));
    EXPECT_EQ(std::ranges::count(server.paths(), "/api/pull"), 0);
    EXPECT_EQ(build::load_settings(settings_file()).website_ai_model, "gemma4");
}

TEST_F(WebsiteAi, FailedStreamFallsBackToTheCommandLineAndReportsBothWhenThatFailsToo) {
    auto& server = serve_models("");
    // The model server answers already, so "serve" is not needed. The pull writes its reason to
    // stderr, and that text has to reach the final message.
    auto owned = install_app_owned_cli("exit 1", "echo 'Error: no network' >&2; exit 1");
    auto state = make();
    // This part follows the stream's own error after one space. It lists the app-owned program
    // with its output and then the two fixed places, because a failed pull moves on to the next
    // candidate.
    std::string const cli_texts = " Could not prepare local website AI model " + tag + ". " + owned.string() +
                                  ": Error: no network" + not_found_texts;
    auto const head = Step{PullStatus::downloading, "Downloading Gemma 4 12B through Ollama.", {}, {}, {}};
    auto const manifest = Step{PullStatus::downloading, "pulling manifest", {}, {}, {}};
    auto const start = Step{PullStatus::starting, preparing, {}, {}, {}};
    auto const fallback = Step{PullStatus::fallback, switching, {}, {}, {}};
    struct Case {
        util::Json reply;
        std::string message;  // of the stream, before the command line's part
        std::vector<Step> steps;
    };
    // The "Downloading" step appears once the server has accepted the request, so the 404 and 500
    // cases go straight to the fallback. A body is trimmed and added after a dash; without one
    // nothing follows the status. In the third case the empty line is skipped and the error line
    // ends the reading, so "never read" gives no step. A negative total and a byte that is not
    // UTF-8 each fail the stream.
    std::vector<Case> cases{
        {{{"status", 404}, {"body", "  model not found \n"}},
         "Ollama could not download " + tag + ": HTTP 404 Not Found — model not found",
         {start, fallback}},
        {{{"status", 500}}, "Ollama could not download " + tag + ": HTTP 500 Internal Server Error", {start, fallback}},
        {{{"lines",
           {R"({"status":"pulling manifest"})", "", R"({"error":"pull model manifest: file does not exist"})",
            R"({"status":"never read"})"}}},
         "Ollama could not download " + tag + ": pull model manifest: file does not exist",
         {start, head, manifest, fallback}},
        {{{"lines", {R"({"status":"downloading","total":-1})"}}},
         "could not read Ollama download progress: field `total` is not an unsigned integer",
         {start, head, fallback}},
        // The stand-in sends each line in `encoding`: here U+00FF goes out as the one byte 0xFF.
        {{{"lines", {"{\"status\":\"pulling \u00ff\"}"}}, {"encoding", "latin1"}},
         "Ollama download stream ended unexpectedly: stream did not contain valid UTF-8",
         {start, head, fallback}},
    };
    // The same state serves all cases, so a failed download must leave nothing behind that changes
    // the next one.
    for (auto const& [reply, message, expected_steps] : cases) {
        server.script({{"pull", reply}});
        auto result = pull(state);
        EXPECT_EQ(setup_test::error_text(result), message + cli_texts) << reply.dump();
        EXPECT_EQ(steps, expected_steps) << reply.dump();
    }
    EXPECT_FALSE(fs::exists(settings_file())) << "a failed download selected the model";

    // Transport failures: before any answer, and after the stream had begun.
    server.script({{"pull", {{"lines", {R"({"status":"pulling manifest"})"}}, {"cut", true}}}});
    // The cut comes after the answer had begun, so the steps up to it were already sent and the
    // error speaks of a stream that ended.
    auto cut = setup_test::error_text(pull(state));
    EXPECT_TRUE(cut.starts_with("Ollama download stream ended unexpectedly: request failed: ")) << cut;
    EXPECT_TRUE(cut.ends_with(cli_texts)) << cut;
    EXPECT_EQ(steps, (std::vector<Step>{start, head, manifest, fallback}));

    server.script({{"pull", {{"hangUp", true}}}});
    // Here the connection closes before any answer. The error is the one for a server that does
    // not run, and the "Downloading" step is missing.
    auto hung_up = setup_test::error_text(pull(state));
    EXPECT_TRUE(hung_up.starts_with("Ollama is not running locally: request failed: ")) << hung_up;
    EXPECT_EQ(statuses(), (std::vector<PullStatus>{PullStatus::starting, PullStatus::fallback}));
}

TEST_F(WebsiteAi, CommandLinePullRescuesAFailedStream) {
    auto& server = serve_models("");
    server.script({{"pull", {{"status", 500}, {"body", "busy"}}}});
    // The port is what follows the last colon of the address; the colon after the scheme comes
    // earlier.
    int const port = std::stoi(server.url().substr(server.url().rfind(':') + 1));
    // "read" succeeds when stdin delivers a line, and the script then ends with 9. With an empty
    // stdin it fails, the chain stops and the script ends with 0. The pull thus succeeds just when
    // the child has been given no input.
    auto owned = install_app_owned_cli("exit 1", "read line && echo 'stdin was not empty' >&2 && exit 9; exit 0");
    auto result = pull(make());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(statuses(), (std::vector<PullStatus>{PullStatus::starting, PullStatus::fallback, PullStatus::complete}));
    EXPECT_EQ(result->config.website_ai_model, "gemma4");
    // Two log lines are a single run, the pull. No "serve" precedes it because the server already
    // answers.
    EXPECT_EQ(cli_calls(), (std::vector<std::string>{owned.string() + " pull " + tag,
                                                     "OLLAMA_HOST=127.0.0.1:" + std::to_string(port) +
                                                         " OLLAMA_MODELS=" + models_dir().string()}));
}

TEST_F(WebsiteAi, EachFailedCommandLinePullIsDescribedByItsOutputOrItsEnd) {
    auto& server = serve_models("");
    server.script({{"pull", {{"status", 404}}}});
    auto state = make();
    auto const owned = setup::ollama_install_dir() / "bin/ollama";
    struct Case {
        std::string pull;
        std::string text;
    };
    // Output wins over the exit status: stdout comes first, stderr after a line break, and the
    // outer blanks and line ends are trimmed, which gives "out" and "err". A program that prints
    // nothing is described by how it ended. The doubled word in the second text is the prefix
    // "exit " followed by "exit status 3".
    for (auto const& [script, text] : std::vector<Case>{
             {"echo ' out'; printf 'err\\n\\n' >&2; exit 1", "out\nerr"},
             {"exit 3", "exit exit status 3"},
             {"kill -9 $$", "exit killed by signal 9"},
         }) {
        install_app_owned_cli("exit 1", script);
        EXPECT_EQ(setup_test::error_text(pull(state)),
                  "Ollama could not download " + tag +
                      ": HTTP 404 Not Found Could not prepare local website AI model " + tag + ". " + owned.string() +
                      ": " + text + not_found_texts)
            << script;
    }
}

TEST_F(WebsiteAi, DownloadInstallsAMissingRuntimeAndStartsIt) {
    use_silent_address();
    setup_test::FakeReleases releases(root() / "releases");
    // Replaces the closed port from SetUp, so that this test can complete an installation.
    env.set("ZANDREL_OLLAMA_RELEASES_API", releases.url());
    // The runtime's own "serve" brings a server up that has no model yet.
    auto staged = install_cli(root() / "staged-ollama", serve_model_server(""), "exit 1");
    // The archive holds the script just written, under the path the installed program is expected
    // to have. The mode makes it runnable once unpacked. The staged copy itself lies outside the
    // places where a program is looked for.
    auto archive = setup_test::make_archive(
        root(), util::Json::array({{{"name", "bin/ollama"}, {"content", read_text(staged)}, {"mode", 0755}}}));
    releases.put("/downloads/ollama-linux-amd64.tgz", archive);
    // The digest is computed from the same bytes that the release service hands out, so the two
    // agree.
    util::Json release = {
        {"tag_name", "v0.12.3"},
        {"assets", util::Json::array({{{"name", "ollama-linux-amd64.tgz"},
                                       {"browser_download_url", releases.url() + "/downloads/ollama-linux-amd64.tgz"},
                                       {"digest", "sha256:" + util::sha256_hex(archive)}}})}};
    releases.put("/repos/ollama/ollama/releases/latest", release.dump());

    auto result = pull(make());
    ASSERT_TRUE(result.has_value()) << result.error();
    // The program is now found at the app-owned place, which was empty before the call.
    EXPECT_EQ(setup::resolve_bin("ollama"), (setup::ollama_install_dir() / "bin/ollama").string());
    EXPECT_EQ(statuses().front(), PullStatus::starting);
    // Six are the same downloading steps as in the streaming test: the opening one, the manifest,
    // three counts and the success line.
    EXPECT_EQ(std::ranges::count(statuses(), PullStatus::downloading), 6);
    EXPECT_EQ(statuses().back(), PullStatus::complete);
    EXPECT_TRUE(result->status.models.at(0).installed);
}

// --- the commands -------------------------------------------------------------------------------

class RecordingEmitter {
public:
    std::function<void(build::WebsiteAiPullProgress const&)> callback() {
        // The callback holds a pointer to this object, so the emitter has to outlive the command
        // that uses it.
        return [this](build::WebsiteAiPullProgress const& progress) {
            seen.push_back(build::to_json(progress));
            // The event is stored before the throw, so the failing one is counted too.
            if (seen.size() == throw_at) throw std::runtime_error("the window is gone");
        };
    }
    std::vector<util::Json> seen;
    // The number of the event that throws, counted from one. Zero means no throw, because the size
    // is at least one when it is compared.
    std::size_t throw_at = 0;
};

TEST_F(WebsiteAi, DownloadCommandEndsAFailureWithAFailedEvent) {
    use_silent_address();
    RecordingEmitter emitter;
    // Blanks around the name are accepted by the command as well.
    auto reply = build::website_ai_pull_command(make(), " gemma4 ", emitter.callback());
    std::string const message = "Local website AI runtime could not be prepared on this device.";
    EXPECT_EQ(setup_test::error_text(reply), message);
    // The runtime is missing before any stream could begin, so there is no fallback step: the
    // start is followed by the failure.
    ASSERT_EQ(emitter.seen.size(), 2u);
    EXPECT_EQ(emitter.seen[0]["status"], "starting");
    // The failed event carries the same text as the error reply, so a listener and the caller
    // learn the same reason.
    EXPECT_EQ(util::dump_compact(emitter.seen[1]),
              R"({"choice":"gemma4","model":"gemma4:12b-it-q4_K_M","status":"failed","message":")" + message +
                  R"(","completed":null,"total":null,"percent":null})");
}

TEST_F(WebsiteAi, DownloadCommandRefusesAnUnknownModelWithoutAnyEvent) {
    // The server has the model, so the refusal can come from the name alone. Events need a
    // catalogue row for their choice and tag, and an unknown name has none.
    serve_models();
    RecordingEmitter emitter;
    EXPECT_EQ(setup_test::error_text(build::website_ai_pull_command(make(), "gemma4:27b", emitter.callback())),
              "local website AI uses Gemma 4 12B for analysis");
    EXPECT_TRUE(emitter.seen.empty());
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(WebsiteAi, DownloadCommandRepliesWithTheResultAndSendsEveryStep) {
    serve_models("");
    RecordingEmitter emitter;
    auto reply = build::website_ai_pull_command(make(), "gemma4", emitter.callback());
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ((*reply)["message"], ready);
    EXPECT_EQ((*reply)["config"]["websiteAiModel"], "gemma4");
    EXPECT_EQ((*reply)["status"]["models"][0]["installed"], true);
    // The same eight steps as in the streaming test, with no further event added by the command.
    ASSERT_EQ(emitter.seen.size(), 8u);
    EXPECT_EQ(emitter.seen.back()["status"], "complete");
}

TEST_F(WebsiteAi, DownloadCommandReportsAThrowingEmitterAsAFailedTask) {
    // The first step is sent before any request, the second as the answer begins and
    // the third for a line of the stream (both inside the HTTP transfer).
    auto& server = serve_models("");
    // Neither line is "success", but the third throw falls on "pulling manifest", so the missing
    // success is not what ends these runs.
    server.script({{"pull", {{"lines", {R"({"status":"pulling manifest"})", R"({"status":"verifying"})"}}}}});
    for (std::size_t throw_at : {1u, 2u, 3u}) {
        RecordingEmitter emitter;
        emitter.throw_at = throw_at;
        // The exception comes back as an error of the command, also when it was thrown inside the
        // HTTP transfer.
        EXPECT_EQ(setup_test::error_text(build::website_ai_pull_command(make(), "gemma4", emitter.callback())),
                  "website AI download task failed: the window is gone")
            << throw_at;
        // No failed event follows either: an emitter that has thrown is not called again. Nor is
        // the fallback tried, since that would send a step of its own.
        EXPECT_EQ(emitter.seen.size(), throw_at) << "steps went on after the emitter failed";
    }
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(WebsiteAi, AStreamThatEndsBeforeItsSuccessStatusIsAFailedDownload) {
    auto& server = serve_models("");
    // The command line has to fail too; a pull that succeeded would rescue the download and hide
    // the stream's error.
    auto owned = install_app_owned_cli("exit 1", "echo 'Error: no network' >&2; exit 1");
    // The body ends cleanly after the last byte was counted, but Ollama never said "success".
    server.script({{"pull",
                    {{"lines",
                      {R"({"status":"pulling manifest"})", R"({"status":"downloading","completed":4096,"total":4096})",
                       R"({"status":"verifying sha256 digest"})"}}}}});
    RecordingEmitter emitter;
    auto reply = build::website_ai_pull_command(make(), "gemma4", emitter.callback());
    // The stream's error stands first and the command line's after it, in the same form as for the
    // other stream failures.
    auto const message =
        "Ollama download stream ended unexpectedly: the download did not report success Could not "
        "prepare local website AI model " +
        tag + ". " + owned.string() + ": Error: no network" + not_found_texts;
    EXPECT_EQ(setup_test::error_text(reply), message);
    std::vector<std::string> seen;
    for (auto const& step : emitter.seen)
        seen.push_back(step["status"].get<std::string>() + " " + step["message"].get<std::string>());
    // The stream's lines are passed on as they come, because the missing success is known just
    // when the body ends. The fallback and the failed event follow then.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "starting " + preparing, "downloading Downloading Gemma 4 12B through Ollama.",
                        "downloading pulling manifest", "downloading downloading",
                        "downloading verifying sha256 digest", "fallback " + switching, "failed " + message}));
    // The fourth event is the 4096 of 4096 line. Reaching 100 percent is thus no proof of a
    // finished download.
    EXPECT_EQ(emitter.seen.at(3)["percent"], 100.0);
    EXPECT_FALSE(fs::exists(settings_file())) << "nothing was selected";
}

TEST_F(WebsiteAi, StatusCommandRepliesWithTheStatusRecord) {
    serve_models();
    auto state = make();
    auto reply = build::website_ai_status_command(state);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The status is read twice here, once by the command and once directly. The server's model
    // list does not change in between, so the records have to agree.
    EXPECT_EQ(*reply, build::to_json(state.website_ai_status()));
    EXPECT_EQ((*reply)["running"], true);
}

}  // namespace
