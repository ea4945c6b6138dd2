// The demo commands through the real dispatcher: the static folder from the
// page or from the data engine's listing (a stand-in Node.js that answers
// "demos"), the preview server they start, the system opener, and the
// preview image as a data URL.

#include "build_studio/fake_engine.hpp"
#include "preview/demo_commands.hpp"
#include "setup/setup_fixture.hpp"
#include "support/descriptor_limit.hpp"
#include "support/running_app.hpp"
#include "util/crypto.hpp"
#include "util/fd.hpp"
#include "util/http.hpp"

#include <atomic>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace setup_test;
using build_test::FakeNode;
using testing_support::RunningApp;

namespace {

class DemoCommands : public SetupTest {
protected:
    void SetUp() override {
        // The base fixture goes first because root() and env, used from here on, are its own.
        SetupTest::SetUp();
        repo = root() / "repo";
        write_text(repo / "scripts/prospects.mts", "// stand-in\n");
        env.set("ZANDREL_REPO_DIR", repo.string());
        opener_log = root() / "opened.txt";
        auto opener = root() / "opener.sh";
        // The script appends its first argument as one line, so the number of lines in the log is
        // the number of times it ran. Its exit status is OPENER_EXIT, or 0 while that is unset; a
        // test sets it to 3 to see a failing opener reported.
        write_executable(opener,
                         "#!/bin/sh\necho \"$1\" >> '" + opener_log.string() + "'\nexit \"${OPENER_EXIT:-0}\"\n");
        env.set("ZANDREL_OPENER", opener.string());
        node.emplace(root() / "engine");
        site = root() / "sites/demo-1";
        write_text(site / "index.html", "<!doctype html><p>Harbour Bakery</p>");
        // The bytes are not a real picture, so a preview's type can come from the file name alone.
        // The capital extension makes that name matching ignore case.
        write_text(site / "images/preview.PNG", "png-bytes");
        write_text(site / "images/preview.bmp", "bmp-bytes");
        running.emplace();
    }
    void TearDown() override {
        // The application stops before the base fixture is torn down, while the environment and
        // folders it was started with still stand.
        running.reset();
        SetupTest::TearDown();
    }

    // Sends one command as the main window's page would and waits up to 60 seconds. A refusal is a
    // normal result here, with ok false and the message in value, so tests can compare it; only a
    // missing reply throws.
    shell::headless::ReplyOutcome send(std::string const& command, util::Json payload) {
        auto reply = running->platform().send(command, payload, "main", "main", "zandrel://localhost/index.html",
                                              std::chrono::seconds(60));
        if (!reply) throw std::runtime_error("no reply to " + command);
        return *reply;
    }

    void list_demos(util::Json const& rows) const { node->reply("demos", rows.dump()); }

    // Counts runs for whatever command since the fixture was set up. Tests that have already
    // caused some take the count before and compare the difference.
    std::size_t engine_runs() const { return node->calls().size(); }

    // The page at the address, or what kept it back.
    static std::string get(std::string const& url) {
        // Each outcome becomes one string, so a single comparison checks the body and shows the
        // cause when it differs: a route that is not there reads "status 404", a connection that
        // fails reads "failed: " and its error.
        auto client = util::HttpClient::create();
        if (!client) return "failed: " + client.error();
        auto response = client->get(url);
        if (!response) return "failed: " + response.error();
        if (!response->ok()) return "status " + std::to_string(response->status);
        return response->body;
    }

    fs::path repo;
    fs::path site;
    fs::path opener_log;
    // Optional because it needs root(), which the base fixture has ready only once its SetUp has
    // run.
    std::optional<FakeNode> node;
    std::optional<RunningApp> running;
};

// In the clients' own process: connects each client with a small receive
// buffer and sends `request`, then waits until the server has begun to answer,
// or has closed, every connection, reading nothing. How many it did. System
// calls only, on memory made ready before the fork.
std::size_t hold_clients(int port, std::vector<pollfd>& clients, std::string const& request) {
    // The smaller the client's buffer, the sooner the server's writes stall on a client that reads
    // nothing. It is set before connecting, because the window offered to the server is settled
    // from then on.
    int const small_buffer = 4096;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    for (auto& client : clients) {
        client.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A failure in any step returns 0, which cannot pass for the full count the test expects.
        // Sockets opened so far stay open until the process exits.
        if (client.fd < 0 || ::setsockopt(client.fd, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer) != 0 ||
            ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 0;
        // send() may take just part of the request, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a connection the server has already closed into an error return
        // instead of a signal that would end this process.
        for (std::size_t sent = 0; sent < request.size();) {
            auto more = ::send(client.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (more <= 0) return 0;
            sent += std::size_t(more);
        }
    }
    std::size_t settled = 0;
    // Only a server that never answers meets this.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (settled < clients.size() && std::chrono::steady_clock::now() < give_up) {
        // Wakes at least every 100 ms, so the deadline is looked at even when no connection has
        // news. An interrupted poll is simply tried again.
        if (::poll(clients.data(), clients.size(), 100) <= 0) continue;
        for (auto& client : clients) {
            // A client counts once. After it has settled, its descriptor is stored as the
            // complement, such as 7 as -8, and poll() ignores negative descriptors and clears
            // their revents. The complement also turns 0 negative, which a minus sign would not.
            // Any event counts, so a hang-up or an error settles a client just as the first bytes
            // of an answer do.
            if (client.fd < 0 || client.revents == 0) continue;
            // Passed over by the next polls, and still open.
            client.fd = ~client.fd;
            ++settled;
        }
    }
    return settled;
}

// Clients that ask for a file and never read it, in a process of their own, so
// that their descriptors count against its limit and not this one's. They stay
// connected until this object goes.
class ClientsThatNeverRead {
public:
    // Two pipes join the processes: `ready` carries the count from the child to the test, and
    // `hold` carries no data at all, its closing being the message to let go.
    ClientsThatNeverRead(int port, std::size_t count, std::string const& request) {
        int ready[2], hold[2];
        // Close-on-exec keeps the pipe ends out of programs started while the clients are
        // connected, such as the engine. A copy of the write end of `hold` in one of them would
        // keep the child waiting after the test had closed its own.
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (::pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        ready_.reset(ready[0]);
        hold_.reset(hold[1]);
        // Allocated before the fork because the child must not allocate: in a process with several
        // threads, another thread could hold the allocator's lock at that moment, and in the child
        // nobody would ever release it. The -1 marks an entry as not yet connected.
        std::vector<pollfd> clients(count, pollfd{.fd = -1, .events = POLLIN, .revents = 0});
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        // The child closes the ends that belong to the test. Keeping its own copy of the write end
        // of `hold` would stop its read below from ever seeing the end of the pipe. It leaves
        // through _exit, so the test process's exit handlers and buffered output are not run a
        // second time.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            auto settled = hold_clients(port, clients, request);
            [[maybe_unused]] auto written = ::write(ready[1], &settled, sizeof settled);
            // Connected until the test lets go.
            char byte = 0;
            // Nothing is ever written to this pipe, so the read blocks until the test's end closes
            // and then returns 0. That also happens if the test process dies, so the clients
            // cannot outlive it for long. An interrupted read is repeated.
            for (;;) {
                auto got = ::read(hold[0], &byte, 1);
                if (got == 0 || (got < 0 && errno != EINTR)) break;
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
    }
    ~ClientsThatNeverRead() {
        // Closing comes before waiting: the child exits only when it sees this end closed, so the
        // other order would wait for ever. waitpid then collects the child so that it does not
        // remain as a zombie.
        hold_.reset();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ClientsThatNeverRead(ClientsThatNeverRead const&) = delete;
    ClientsThatNeverRead& operator=(ClientsThatNeverRead const&) = delete;

    // Waits for the clients' process to say how many of them the server has begun to answer or closed.
    std::size_t settled() {
        // Blocks until hold_clients() has returned in the child, which its own deadline bounds
        // once the connections are made. Call it once for each object: the count is written a
        // single time, and the child keeps its end open while the clients are connected, so a
        // second call would wait for bytes that do not come.
        std::size_t settled = 0;
        auto* bytes = reinterpret_cast<char*>(&settled);
        // A pipe may hand over the number in pieces, so its bytes are gathered until the whole
        // value has arrived.
        for (std::size_t have = 0; have < sizeof settled;) {
            auto got = ::read(ready_.get(), bytes + have, sizeof settled - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 0;  // the process ended without a word
            have += std::size_t(got);
        }
        return settled;
    }

private:
    pid_t pid_ = -1;
    util::Fd ready_;
    // The write end; resetting it is what disconnects the clients.
    util::Fd hold_;
};

// A request that demo_url must refuse: `name` labels a failure in the test's trace, and `message`
// is the whole reply, not a part of it.
struct Refusal {
    std::string name;
    util::Json payload;
    std::string message;
};

}  // namespace

TEST_F(DemoCommands, DemoUrlServesTheSuppliedFolderAndStartsTheServerOnce) {
    // The final slash must not hide the folder's name, which has to equal the slug:
    // "sites/demo-1/" still counts as "demo-1".
    auto first = send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string() + "/"}});
    ASSERT_TRUE(first.ok) << first.value.dump();
    auto url = first.value.get<std::string>();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_TRUE(url.ends_with("/sites/demo-1/")) << url;
    EXPECT_EQ(get(url), "<!doctype html><p>Harbour Bakery</p>");
    EXPECT_EQ(engine_runs(), 0u) << "a supplied folder needs no listing";

    // The second folder ends in "demo-1" too, since a folder whose last name differs from the slug
    // is refused. The equal address below, port included, shows that no second server was started.
    auto other = root() / "elsewhere/demo-1";
    write_text(other / "index.html", "<p>rebuilt</p>");
    auto second = send("demo_url", {{"slug", "demo-1"}, {"staticPath", other.string()}});
    ASSERT_TRUE(second.ok) << second.value.dump();
    EXPECT_EQ(second.value, first.value) << "the same server at the same address";
    EXPECT_EQ(get(url), "<p>rebuilt</p>") << "the route follows the latest folder";
}

TEST_F(DemoCommands, TheSlugIsEncodedIntoTheAddressAndServedBack) {
    // The folder bears the slug's exact name, as the name check demands. In the address é becomes
    // its two UTF-8 bytes, %C3%A9, the space %20 and the number sign %23; left bare, that last one
    // would start a fragment and the rest would not be sent to the server.
    auto folder = root() / "sites/Café Blue #1";
    write_text(folder / "index.html", "<p>café</p>");
    auto reply = send("demo_url", {{"slug", "Café Blue #1"}, {"staticPath", folder.string()}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto url = reply.value.get<std::string>();
    EXPECT_TRUE(url.ends_with("/sites/Caf%C3%A9%20Blue%20%231/")) << url;
    EXPECT_EQ(get(url), "<p>café</p>");
}

TEST_F(DemoCommands, TheRegistryIsAskedWhenThePageSendsNoFolder) {
    auto older = root() / "old/demo-1";
    write_text(older / "index.html", "<p>old</p>");
    // Two rows share the slug, and the first in the listing is taken as the newest. An absent, a
    // blank and a null staticPath all mean that the page named no folder.
    list_demos(util::Json::array({build_test::demo_row("demo-1", site.string(), std::nullopt),
                                  build_test::demo_row("demo-1", older.string(), std::nullopt)}));
    for (auto const& payload : {util::Json{{"slug", "demo-1"}}, util::Json{{"slug", "demo-1"}, {"staticPath", "  "}},
                                util::Json{{"slug", "demo-1"}, {"staticPath", nullptr}}}) {
        SCOPED_TRACE(payload.dump());
        auto reply = send("demo_url", payload);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(get(reply.value.get<std::string>()), "<!doctype html><p>Harbour Bakery</p>") << "the newest row wins";
    }
    auto calls = node->calls();
    // Three requests, three runs: the listing is asked for anew each time and not remembered.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"--experimental-strip-types", "scripts/prospects.mts", "demos"}));
    EXPECT_EQ(calls[0].folder, fs::canonical(repo));
    EXPECT_EQ(calls[0].environment["ZANDREL_DB_PATH"], (data() / "zandrel.sqlite").string());

    // A registered relative path is the repository's.
    write_text(repo / "built/demo-2/index.html", "<p>two</p>");
    list_demos(util::Json::array({build_test::demo_row("demo-2", "built/demo-2", std::nullopt)}));
    auto relative = send("demo_url", {{"slug", "demo-2"}});
    ASSERT_TRUE(relative.ok) << relative.value.dump();
    EXPECT_EQ(get(relative.value.get<std::string>()), "<p>two</p>");
}

TEST_F(DemoCommands, BadSlugsFoldersAndListingsAreRefusedWithTheirReason) {
    auto row = build_test::demo_row("demo-1", site.string(), std::nullopt);
    auto no_path = row;
    no_path.erase("staticPath");
    // The first listing begins with a good row for the slug and is still refused, because every
    // row must parse before one is looked up. The last, with an empty message, is the control: the
    // same request succeeds once the listing is sound.
    std::vector<std::pair<std::string, std::string>> listings{
        {"[" + row.dump() + "," + no_path.dump() + "]", "could not parse registered demos: missing field `staticPath`"},
        {R"([{"slug":"demo-1","slug":"x","staticPath":"/x"}])",
         "could not parse registered demos: duplicate field `slug`"},
        {"not json", "could not parse registered demos: "},
        {"[" + row.dump() + "]", ""},
    };
    for (auto const& [listing, message] : listings) {
        SCOPED_TRACE(listing);
        node->reply("demos", listing);
        auto reply = send("demo_url", {{"slug", "demo-1"}});
        if (message.empty()) {
            EXPECT_TRUE(reply.ok) << reply.value.dump();
        } else {
            ASSERT_FALSE(reply.ok);
            // Compared as a prefix, so that the JSON parser's own wording after "not json" is left
            // open.
            EXPECT_TRUE(reply.value.get<std::string>().starts_with(message)) << reply.value.dump();
        }
    }

    // Taken after the listings above, which did run the engine. The refusals that follow must add
    // nothing to it.
    auto runs_before = engine_runs();
    // The messages show the slug quoted and escaped: the slug a\b, with one backslash, is reported
    // with two, and a line feed appears as a backslash and an n, so the message stays on one line.
    std::vector<Refusal> refusals{
        {"an empty slug", {{"slug", ""}}, R"(invalid demo slug: "")"},
        {"a slash", {{"slug", "a/b"}}, R"(invalid demo slug: "a/b")"},
        {"a backslash", {{"slug", "a\\b"}}, R"(invalid demo slug: "a\\b")"},
        {"two dots", {{"slug", "demo..1"}}, R"(invalid demo slug: "demo..1")"},
        {"a slash among control characters", {{"slug", "de/mo\n1"}}, R"(invalid demo slug: "de/mo\n1")"},
        {"a folder named in another case",
         {{"slug", "demo-1"}, {"staticPath", (root() / "sites/Demo-1").string()}},
         R"(demo static path folder "Demo-1" does not match slug "demo-1")"},
        {"a folder without a name",
         {{"slug", "demo-1"}, {"staticPath", "/"}},
         "demo static path has no folder name: /"},
        {"a relative climb",
         {{"slug", "demo-1"}, {"staticPath", "../sites/demo-1"}},
         "registered path escapes the repository: ../sites/demo-1"},
        {"a folder without its page",
         {{"slug", "demo-1"}, {"staticPath", (root() / "empty/demo-1").string()}},
         "demo not found: " + (root() / "empty/demo-1/index.html").string()},
    };
    for (auto const& c : refusals) {
        SCOPED_TRACE(c.name);
        auto reply = send("demo_url", c.payload);
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.message);
    }
    EXPECT_EQ(engine_runs(), runs_before) << "no listing for a refused request";

    node->reply("demos", "[]");
    EXPECT_EQ(send("demo_url", {{"slug", "demo-9"}}).value, "demo is not registered: demo-9");
    // A failing engine run, with status 1. Its error text is the reply unchanged, final line feed
    // included.
    node->reply("demos", "", "The data engine failed: the store is locked.\n", 1);
    EXPECT_EQ(send("demo_url", {{"slug", "demo-9"}}).value, "The data engine failed: the store is locked.\n");
}

TEST_F(DemoCommands, AFolderWithoutItsPageRegistersNothing) {
    auto started = send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_TRUE(started.ok);
    auto base = started.value.get<std::string>();
    // Cuts the 14 characters of "/sites/demo-1/" off the address, which leaves the server's own
    // scheme, host and port for building another demo's address.
    base.resize(base.size() - std::string("/sites/demo-1/").size());
    fs::create_directories(root() / "empty/demo-2");
    auto refused = send("demo_url", {{"slug", "demo-2"}, {"staticPath", (root() / "empty/demo-2").string()}});
    EXPECT_FALSE(refused.ok);
    // Written after the refusal so that the file exists when it is asked for. The 404 can then
    // only mean that no route was registered, not that there was nothing to serve.
    write_text(root() / "empty/demo-2/about.html", "<p>about</p>");
    EXPECT_EQ(get(base + "/sites/demo-2/about.html"), "status 404") << "the slug has no route";
}

TEST_F(DemoCommands, OpenDemoHandsTheAddressToTheSystemOpener) {
    auto opened = send("open_demo", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_TRUE(opened.value.is_null());
    auto lines = lines_of(opener_log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("http://127.0.0.1:") && lines[0].ends_with("/sites/demo-1/")) << lines[0];

    // Set while the application is already running; it takes effect because the opener is a new
    // process that gets the environment as it stands at its start.
    env.set("OPENER_EXIT", "3");
    auto failed = send("open_demo", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "failed to open demo: the system opener failed with exit status 3");
}

TEST_F(DemoCommands, DemoPreviewGivesTheImageAsADataUrlOrNull) {
    auto png = "data:image/png;base64," + util::base64_encode("png-bytes");
    auto jpeg = [](std::string const& bytes) { return "data:image/jpeg;base64," + util::base64_encode(bytes); };
    write_text(root() / "outside.png", "outside");
    write_text(site / "registered.jpg", "registered-jpg");
    // Rows two and three point at the folder named demo-1 under other slugs. For a preview they
    // give null, for having no image or a missing one, where demo_url would refuse a folder whose
    // name differs from the slug.
    list_demos(util::Json::array({build_test::demo_row("demo-1", site.string(), (site / "registered.jpg").string()),
                                  build_test::demo_row("demo-2", site.string(), std::nullopt),
                                  build_test::demo_row("demo-3", site.string(), (site / "gone.jpg").string())}));
    struct Case {
        std::string name;
        util::Json payload;
        bool ok;
        util::Json value;
    };
    auto folder = site.string();
    // A missing image is treated by its source: one the page supplied is an error with the
    // system's reason, one the registry names is a plain null. A supplied image without a folder
    // is set aside, so that case returns the registered JPEG and not the PNG it was sent.
    std::vector<Case> cases{
        {"a supplied image typed by its capital extension",
         {{"slug", "demo-1"}, {"staticPath", folder}, {"previewImagePath", (site / "images/preview.PNG").string()}},
         true,
         png},
        {"a supplied image of another type",
         {{"slug", "demo-1"}, {"staticPath", folder}, {"previewImagePath", (site / "images/preview.bmp").string()}},
         false,
         "demo preview has an unsupported image extension: " + (site / "images/preview.bmp").string()},
        {"a supplied image outside the folder",
         {{"slug", "demo-1"}, {"staticPath", folder}, {"previewImagePath", (root() / "outside.png").string()}},
         false,
         "demo preview image is outside the static folder: " + (root() / "outside.png").string()},
        {"a supplied image that is gone",
         {{"slug", "demo-1"}, {"staticPath", folder}, {"previewImagePath", (site / "gone.png").string()}},
         false,
         "demo preview image could not be inspected at " + (site / "gone.png").string() +
             ": No such file or directory"},
        {"an image without a folder takes the registry's",
         {{"slug", "demo-1"}, {"previewImagePath", (site / "images/preview.PNG").string()}},
         true,
         jpeg("registered-jpg")},
        {"a registered demo without an image", {{"slug", "demo-2"}}, true, nullptr},
        {"a registered image that is gone", {{"slug", "demo-3"}}, true, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = send("demo_preview", c.payload);
        EXPECT_EQ(reply.ok, c.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, c.value);
    }
}

// A preview image is read only when it is a file no larger than the limit, and
// never waited on: a pipe or an image far past the limit previews as none at once.
TEST_F(DemoCommands, AnImageThatIsNoFileOrTooLargePreviewsAsNoneAtOnce) {
    auto images = site / "images";
    auto sized = [&](std::string const& name, std::uintmax_t size) {
        // Sparse: the size costs no disk.
        util::Fd fd(::open((images / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // ftruncate lengthens the new file without writing data, and the added bytes read as
        // zeros.
        if (!fd || ::ftruncate(fd.get(), off_t(size)) != 0) throw std::runtime_error("could not size " + name);
    };
    // 256 shifted by 20 bits is 268,435,456 bytes, or 256 MiB. The next two files stand on either
    // side of the limit: one byte over it gives no preview, and exactly at it still gives one.
    sized("huge.png", std::uintmax_t(256) << 20);
    sized("over.png", preview::preview_image_limit + 1);
    sized("at-limit.png", preview::preview_image_limit);
    // Opening a pipe for reading normally blocks until a writer appears, and here none does. A
    // handler that waited would run into the 60-second limit of send().
    ASSERT_EQ(::mkfifo((images / "pipe.png").c_str(), 0644), 0);
    list_demos(util::Json::array({build_test::demo_row("demo-1", site.string(), (images / "huge.png").string())}));
    for (auto const* name : {"huge.png", "over.png", "pipe.png"}) {
        SCOPED_TRACE(name);
        auto supplied =
            send("demo_preview",
                 {{"slug", "demo-1"}, {"staticPath", site.string()}, {"previewImagePath", (images / name).string()}});
        ASSERT_TRUE(supplied.ok) << supplied.value.dump();
        EXPECT_TRUE(supplied.value.is_null());
    }
    auto registered = send("demo_preview", {{"slug", "demo-1"}});
    ASSERT_TRUE(registered.ok) << registered.value.dump();
    EXPECT_TRUE(registered.value.is_null());

    // Called directly, without the dispatcher. The result has two layers: the outer says whether
    // the call succeeded, the inner whether there is an image, so both are tested before the text
    // is reached.
    auto largest =
        preview::demo_preview(repo, std::nullopt, "demo-1", site.string(), (images / "at-limit.png").string());
    ASSERT_TRUE(largest && *largest);
    EXPECT_EQ(**largest,
              "data:image/png;base64," + util::base64_encode(std::string(preview::preview_image_limit, '\0')));
}

// A page that is a pipe or a socket is no page the server would serve: the
// address is refused, and says why.
TEST_F(DemoCommands, APageThatIsNoFileGetsNoAddress) {
    // The ordinary page is removed first because mkfifo fails on a name that exists.
    fs::remove(site / "index.html");
    ASSERT_EQ(::mkfifo((site / "index.html").c_str(), 0644), 0);
    auto refused = send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value,
              "demo page could not be opened at " + (site / "index.html").string() + ": it is not a regular file");
}

// The registry's image passes the checks a page's image does: an image type,
// inside the demo's folder, whatever links or climbs its name holds.
TEST_F(DemoCommands, ARegisteredImageMustBeAnImageInsideItsDemosFolder) {
    auto secret = root() / "secret";  // a file such as a system's list of users
    write_text(secret, "a secret beside the demo");
    write_text(root() / "outside.png", "outside");
    write_text(repo / "notes.png", "notes of the repository");
    write_text(root() / "shots/p.png", "a shot of another folder");
    write_text(site / "images/shot.jpg", "shot-bytes");
    write_text(repo / "built/demo-1/images/p.png", "relative-bytes");
    // The links differ in where they end: leak.png leaves the demo's folder, inner.jpg has a
    // relative target and so leads to shot.jpg beside it, and shots is a folder link on the way to
    // a real image outside.
    fs::create_symlink(root() / "outside.png", site / "images/leak.png");
    fs::create_symlink("shot.jpg", site / "images/inner.jpg");
    fs::create_directory_symlink(root() / "shots", site / "shots");
    // The link's own name is demo-1, so it passes the comparison with the slug, and the refusal
    // must come from its being a link.
    auto linked = root() / "linked/demo-1";
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(site, linked);

    auto const unsupported = std::string("demo preview has an unsupported image extension: ");
    auto const link_outside = std::string(": it is a link that leads outside the website output folder");
    auto const outside = std::string("demo preview image is outside the static folder: ");
    struct Case {
        std::string name;
        std::string folder;
        std::string image;
        bool ok;
        util::Json value;
    };
    auto const folder = site.string();
    // The refused files exist, so none of these refusals can come from a missing file. From
    // sites/demo-1, two steps up lead to outside.png in root(), and the message repeats the path
    // as registered. "notes.png" is first joined to the repository and then found outside the
    // demo's folder, while "../outside.png" is refused earlier, for leaving the repository.
    std::vector<Case> cases{
        {"a file that is no image", folder, secret.string(), false, unsupported + secret.string()},
        {"an image of another type", folder, folder + "/images/preview.bmp", false,
         unsupported + folder + "/images/preview.bmp"},
        // Also what a listing gives that cut a name at its NUL.
        {"an image outside the folder", folder, (root() / "outside.png").string(), false,
         outside + (root() / "outside.png").string()},
        {"a climb out of the folder", folder, folder + "/../../outside.png", false,
         outside + folder + "/../../outside.png"},
        {"a relative image of the repository", folder, "notes.png", false, outside + (repo / "notes.png").string()},
        {"a relative climb", folder, "../outside.png", false, "registered path escapes the repository: ../outside.png"},
        {"a link inside that points outside", folder, folder + "/images/leak.png", false,
         outside + folder + "/images/leak.png"},
        {"a folder link on the way", folder, folder + "/shots/p.png", false, outside + folder + "/shots/p.png"},
        {"a demo folder that is a link", linked.string(), (linked / "images/shot.jpg").string(), false,
         "demo static folder could not be inspected at " + linked.string() + link_outside},
        {"an image inside", folder, folder + "/images/shot.jpg", true,
         "data:image/jpeg;base64," + util::base64_encode("shot-bytes")},
        {"a link that stays inside", folder, folder + "/images/inner.jpg", true,
         "data:image/jpeg;base64," + util::base64_encode("shot-bytes")},
        {"a relative image in a relative folder", "built/demo-1", "built/demo-1/images/p.png", true,
         "data:image/png;base64," + util::base64_encode("relative-bytes")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The listing is replaced for each case, so the row under test is the single one the
        // engine knows.
        list_demos(util::Json::array({build_test::demo_row("demo-1", c.folder, c.image)}));
        auto reply = send("demo_preview", {{"slug", "demo-1"}});
        EXPECT_EQ(reply.ok, c.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, c.value);
    }

    // A page's folder that is a link is refused the same way.
    auto supplied = send("demo_preview", {{"slug", "demo-1"},
                                          {"staticPath", linked.string()},
                                          {"previewImagePath", (linked / "images/shot.jpg").string()}});
    ASSERT_FALSE(supplied.ok) << supplied.value.dump();
    EXPECT_EQ(supplied.value, "demo static folder could not be inspected at " + linked.string() + link_outside);
}

// A demo's folder that is a link in its own place, resolving outside the
// website output folder, is not there to serve or open, whoever names it; a
// link on the way to it is followed.
TEST_F(DemoCommands, AFolderThatIsALinkIsNoDemoToServeOrOpen) {
    // The link's target has an index.html, so a handler that followed it would find a page to
    // serve; the refusal cannot be mistaken for "demo not found".
    auto other = root() / "other";
    write_text(other / "index.html", "<p>another folder</p>");
    auto linked = root() / "linked/demo-1";
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(other, linked);
    // The message quotes the folder as the request or the listing wrote it, final slash included,
    // not the place it resolves to.
    auto const refused = [](fs::path const& folder) {
        return "demo static folder could not be inspected at " + folder.string() +
               ": it is a link that leads outside the website output folder";
    };
    auto linked_row = util::Json::array({build_test::demo_row("demo-1", linked.string(), std::nullopt)});

    struct Case {
        std::string name;
        std::string command;
        util::Json payload;
        std::optional<util::Json> listing;
        fs::path named;
    };
    std::vector<Case> cases{
        {"a supplied folder for the address",
         "demo_url",
         {{"slug", "demo-1"}, {"staticPath", linked.string()}},
         {},
         linked},
        {"a supplied folder with a final slash",
         "demo_url",
         {{"slug", "demo-1"}, {"staticPath", linked.string() + "/"}},
         {},
         linked.string() + "/"},
        {"a registered folder for the address", "demo_url", {{"slug", "demo-1"}}, linked_row, linked},
        {"a supplied folder to open", "open_demo", {{"slug", "demo-1"}, {"staticPath", linked.string()}}, {}, linked},
        {"a registered folder to open", "open_demo", {{"slug", "demo-1"}}, linked_row, linked},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with a supplied folder get an empty listing. Had the registry been asked anyway,
        // the reply would be "demo is not registered" and the comparison would show it.
        node->reply("demos", c.listing.value_or(util::Json::array()).dump());
        auto reply = send(c.command, c.payload);
        ASSERT_FALSE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, refused(c.named));
    }
    EXPECT_FALSE(fs::exists(opener_log)) << "nothing was opened";

    // Here the link is the parent: by-link leads to sites, and demo-1 below it is a real folder,
    // so the request is accepted.
    fs::create_directory_symlink(root() / "sites", root() / "by-link");
    auto through = send("demo_url", {{"slug", "demo-1"}, {"staticPath", (root() / "by-link/demo-1").string()}});
    ASSERT_TRUE(through.ok) << through.value.dump();
    auto url = through.value.get<std::string>();
    EXPECT_EQ(get(url), "<!doctype html><p>Harbour Bakery</p>");

    // The served folder replaced by a link to another folder: the address shows nothing of it.
    fs::rename(site, root() / "sites/demo-1.real");
    // The route was registered while demo-1 was still a real folder. The 404 shows that the folder
    // is looked at again when a page is requested, not just when the address is given out.
    fs::create_directory_symlink(other, site);
    EXPECT_EQ(get(url), "status 404");
    EXPECT_EQ(send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string()}}).value, refused(site));
}

// The system reads a path only up to a NUL, while the checks read all of it: a
// path made of an outside file, a NUL and a folder named by the slug would pass
// them and reach the outside file.
TEST_F(DemoCommands, APathHoldingANulIsRefusedWhereverItComesFrom) {
    // Built by count because a "\0" literal converted to a string would end at its NUL and come
    // out empty.
    auto const nul = std::string(1, '\0');
    auto secret = root() / "secret.txt";
    write_text(secret, "a secret beside the demo");
    write_text(repo / "notes.txt", "notes of the repository");
    // Read whole, the path ends in "demo-1" and matches the slug; read up to the NUL, it is
    // secret.txt. The concatenation keeps what follows the NUL, and the expected messages carry it
    // too, so the comparison covers the full length.
    auto disguised = secret.string() + nul + "/demo-1";
    auto const escapes = std::string("registered path escapes the repository: ");

    // A served demo whose route a refused request must leave alone.
    auto served = send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_TRUE(served.ok) << served.value.dump();
    auto url = served.value.get<std::string>();
    auto opened_before = lines_of(opener_log).size();

    struct Case {
        std::string name;
        std::string command;
        util::Json payload;
        std::optional<util::Json> listing;  // the engine's, when the registry is asked
        std::string message;
    };
    auto image = (site / "images/preview.PNG").string();
    // The image cases end in ".png" after the NUL, so a check of the extension alone would accept
    // them, even where the part before it is secret.txt.
    std::vector<Case> cases{
        {"a supplied folder for the address",
         "demo_url",
         {{"slug", "demo-1"}, {"staticPath", disguised}},
         {},
         escapes + disguised},
        {"a supplied folder of the repository",
         "demo_url",
         {{"slug", "demo-1"}, {"staticPath", "notes.txt" + nul + "/demo-1"}},
         {},
         escapes + "notes.txt" + nul + "/demo-1"},
        {"a registered folder for the address",
         "demo_url",
         {{"slug", "demo-1"}},
         util::Json::array({build_test::demo_row("demo-1", disguised, std::nullopt)}),
         escapes + disguised},
        {"a supplied folder to open",
         "open_demo",
         {{"slug", "demo-1"}, {"staticPath", disguised}},
         {},
         escapes + disguised},
        {"a registered folder to open",
         "open_demo",
         {{"slug", "demo-1"}},
         util::Json::array({build_test::demo_row("demo-1", disguised, std::nullopt)}),
         escapes + disguised},
        {"a supplied folder with its image",
         "demo_preview",
         {{"slug", "demo-1"}, {"staticPath", disguised}, {"previewImagePath", disguised + "/preview.png"}},
         {},
         escapes + disguised},
        {"a supplied image in a sound folder",
         "demo_preview",
         {{"slug", "demo-1"}, {"staticPath", site.string()}, {"previewImagePath", image + nul + ".png"}},
         {},
         escapes + image + nul + ".png"},
        {"a registered image",
         "demo_preview",
         {{"slug", "demo-1"}},
         util::Json::array({build_test::demo_row("demo-1", site.string(), secret.string() + nul + ".png")}),
         escapes + secret.string() + nul + ".png"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        node->reply("demos", c.listing.value_or(util::Json::array()).dump());
        auto runs_before = engine_runs();
        auto reply = send(c.command, c.payload);
        ASSERT_FALSE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, c.message);
        // A supplied path is refused without running the engine; a registered one can be refused
        // only after the one run that fetched it.
        EXPECT_EQ(engine_runs() - runs_before, c.listing ? 1u : 0u);
        EXPECT_EQ(get(url), "<!doctype html><p>Harbour Bakery</p>") << "the route still leads to the demo";
    }
    EXPECT_EQ(lines_of(opener_log).size(), opened_before) << "nothing was opened";
}

// A page's image swapped for a link to a file outside and back, again and
// again, while it is previewed: an image checked as the real file may be the
// link by the time it is read. No preview may carry the outside file.
TEST_F(DemoCommands, AnImageSwappedForALinkWhileItIsPreviewedShowsNothingOutside) {
    auto secret = root() / "secret.png";
    write_text(secret, "a secret beside the demo");
    auto images = site / "images";
    auto image = images / "shot.png";
    write_text(images / "shot-kept.png", "shot-bytes");
    // Two names for one file: replacing `image` leaves shot-kept.png intact, and each round makes
    // its new copy from that name without writing any contents.
    fs::create_hard_link(images / "shot-kept.png", image);
    auto shot = "data:image/png;base64," + util::base64_encode("shot-bytes");

    // Both are used by two threads at once and so are atomic. The plain swap_error is written in
    // the swapping thread and read here only after join().
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::error_code swap_error;
    // Each way is a rename over the name, so nothing is ever written through the link.
    std::thread swapper([&] {
        // `done` is looked at only between rounds, and a round ends by putting the real file back.
        // So when the thread stops without an error, `image` is the demo's own picture again,
        // which the last check of the test relies on.
        while (!done && !swap_error) {
            // The link is made under a side name and renamed into place, so `image` exists at
            // every moment as either the link or the file. After an error the remaining steps are
            // skipped, which keeps the first error for the assertion.
            fs::create_symlink(secret, images / "shot.link", swap_error);
            if (!swap_error) fs::rename(images / "shot.link", image, swap_error);
            if (!swap_error) fs::create_hard_link(images / "shot-kept.png", images / "shot.file", swap_error);
            if (!swap_error) fs::rename(images / "shot.file", image, swap_error);
            if (!swap_error) ++swaps;
        }
    });
    // Bounded both ways; the verdict is what the answers held, not how many came.
    int previews = 0;
    int leaks = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int call = 0; call < 3000 && std::chrono::steady_clock::now() < give_up; ++call) {
        auto reply = preview::demo_preview(repo, std::nullopt, "demo-1", site.string(), image.string());
        // A refusal or an empty preview is a proper answer while the link is in place, so it
        // counts for neither side. An answer that does carry an image must equal the demo's own,
        // byte for byte.
        if (!reply || !*reply) continue;
        if (**reply == shot)
            ++previews;
        else
            ++leaks;
    }
    // The thread is joined before the assertions, because a failed ASSERT returns from the test,
    // and destroying a thread that is still joinable ends the whole program.
    done = true;
    swapper.join();
    ASSERT_FALSE(swap_error) << swap_error.message();
    // Without at least one full swap, a count of no leaks would prove nothing.
    EXPECT_GT(swaps.load(), 0) << "the image was never swapped";
    EXPECT_EQ(leaks, 0) << "previews that were not the demo's image, beside " << previews << " that were";
    EXPECT_EQ(read_text(secret), "a secret beside the demo");
    EXPECT_EQ(preview::demo_preview(repo, std::nullopt, "demo-1", site.string(), image.string()),
              Result<std::optional<std::string>>(shot))
        << "the image put back previews again";
}

TEST_F(DemoCommands, UnderTheUsualOpenFileLimitClientsThatNeverReadLeaveRoomForPagesAndTheEngine) {
    // The usual desktop limit, for an application whose hard limit lets it raise it no further.
    testing_support::SoftDescriptorLimit usual(1024);
    if (usual.hard() < 1024) GTEST_SKIP() << "this process may not hold 1024 descriptors";
    // No client is let go for its slowness while the test runs.
    env.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", "600000");
    // 8 MiB is meant to be far more than the socket buffers take, so an answer to a client that
    // reads nothing stays unfinished and its connection remains in use.
    write_text(site / "large.bin", std::string(std::size_t(8) << 20, 'l'));
    // The first request for an address starts the preview server, so it comes after the read
    // timeout has been set.
    auto address = send("demo_url", {{"slug", "demo-1"}, {"staticPath", site.string()}});
    ASSERT_TRUE(address.ok) << address.value.dump();
    auto url = address.value.get<std::string>();
    auto host = url.substr(std::string("http://").size());
    host = host.substr(0, host.find('/'));
    auto port = std::stoi(host.substr(host.find(':') + 1));

    // 700 connections would fit under the limit of 1024 but exceed the 512 descriptors allowed
    // below, so the server has to turn some away. A closed connection counts as settled just as an
    // answered one does. The object lives to the end of the test, so the page and the engine are
    // tried with the clients still there.
    ClientsThatNeverRead flood(port, 700, "GET /sites/demo-1/large.bin HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(flood.settled(), 700u) << "the server left clients neither answered nor closed";
    EXPECT_LE(testing_support::open_descriptors(), 512u) << "the server holds too much of the limit";

    EXPECT_EQ(get(url), "<!doctype html><p>Harbour Bakery</p>");
    // Running the engine needs new descriptors for its process's output, so its success shows that
    // room was left for more than pages. The reply is the engine's output as a string, not parsed
    // JSON.
    node->reply("stats", R"({"prospects":3})");
    auto stats = send("engine", {{"args", util::Json::array({"stats"})}});
    EXPECT_TRUE(stats.ok) << stats.value.dump();
    EXPECT_EQ(stats.value, R"({"prospects":3})");
}
