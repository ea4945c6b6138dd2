/*
 * Checks how registered demos are listed, validated and annotated through the data engine, with a
 * scripted node standing in for the real one until the last test. A test first sets the engine's
 * "demos" reply and lays out site files, then calls the code under test, and compares the failure
 * text, which is empty when the check passes. The reply and the files stay as they are until
 * replaced, so later checks in a test build on earlier ones. The fake also records its runs, which
 * is how arguments, folder and environment are checked.
 */
#include "fake_engine.hpp"

#include "build_studio/demo_validation.hpp"
#include "util/fd.hpp"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace build_test {
namespace {

using setup_test::error_text;
using setup_test::write_executable;
using setup_test::write_text;
using util::Json;
using Strings = std::vector<std::string>;

// Builds the full argument list expected after the program name. Tests compare it whole, so an
// added, missing or reordered argument fails them.
Strings engine_args(Strings const& sub_command) {
    Strings args{"--experimental-strip-types", "scripts/prospects.mts"};
    args.insert(args.end(), sub_command.begin(), sub_command.end());
    return args;
}

class DemoValidationTest : public setup_test::SetupTest {
protected:
    // The base set-up runs first, because both folders are made under the root it provides.
    void SetUp() override {
        setup_test::SetupTest::SetUp();
        fs::create_directories(repo());
        fs::create_directories(sites());
    }

    [[nodiscard]] fs::path repo() const { return root() / "repo"; }
    // Lies beside the repository, not in it, so a relative path looked up under the repository
    // does not end up here by chance.
    [[nodiscard]] fs::path sites() const { return root() / "sites"; }

    util::StopFlag const no_quit;  // never raised: every run goes to its end

    // The fake is made on first use. A test that calls neither this nor list() therefore has no
    // app-owned node, which the test of the missing runtime relies on.
    FakeNode& node() {
        if (!node_) node_.emplace(root() / "fake-node");
        return *node_;
    }
    // The engine's "demos" answer.
    void list(Json const& rows) { node().reply("demos", rows.dump()); }
    // A complete demo in the output folder, listed as the newest of the prospect's.
    fs::path list_site(std::string const& slug = "shop") {
        // The row uses absolute paths and the id "demo-new", and it replaces the earlier listing
        // instead of adding to it.
        auto site = sites() / slug;
        write_site(site);
        list(Json::array({demo_row("demo-new", site.string(), (site / "images/preview.jpg").string())}));
        return site;
    }

    // `previous` is the id remembered from before the job; with none, freshness cannot be the
    // reason for a failure.
    Result<std::string> validate(std::optional<std::string> const& previous = std::nullopt) {
        return build::validate_registered_demo(repo(), "p-1", previous, sites().string(), no_quit);
    }
    // Varies the output folder alone. It passes no remembered id, so a failure comes from the
    // paths or the files.
    Result<std::string> validate_within(std::optional<std::string> const& output_root) {
        return build::validate_registered_demo(repo(), "p-1", std::nullopt, output_root, no_quit);
    }

private:
    std::optional<FakeNode> node_;
};

TEST_F(DemoValidationTest, ListsTheProspectsDemosNewestFirstThroughTheEngine) {
    env.set("ZANDREL_TEST_MARKER", "inherited");
    env.set("ANTHROPIC_API_KEY", "sk-kept-for-the-engine");
    // The second row has a relative path and no preview: a listing hands both on unchanged, and
    // judging them is left to validation.
    list(Json::array({demo_row("demo-2", "/sites/two", "/sites/two/images/preview.jpg"),
                      demo_row("demo-1", "relative/one", std::nullopt)}));
    auto demos = build::list_registered_demos(repo(), "p-1", no_quit);
    ASSERT_TRUE(demos) << demos.error();
    EXPECT_EQ(*demos, (std::vector<build::DemoRecord>{{"demo-2", "/sites/two", "/sites/two/images/preview.jpg"},
                                                      {"demo-1", "relative/one", std::nullopt}}));

    auto calls = node().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, engine_args({"demos", "--id", "p-1"}));
    EXPECT_EQ(calls[0].folder, repo());
    auto const& environment = calls[0].environment;
    EXPECT_EQ(environment.at("ZANDREL_DB_PATH"), (data() / "zandrel.sqlite").string());
    EXPECT_EQ(environment.at("IS_DEMO"), "1");
    // Only the start of PATH is compared, so the app-owned node is found first whatever follows
    // it.
    EXPECT_EQ(environment.at("PATH").substr(0, (setup::node_install_dir() / "bin").string().size()),
              (setup::node_install_dir() / "bin").string());
    // The engine keeps the application's own environment; nothing is removed.
    EXPECT_EQ(environment.at("ZANDREL_TEST_MARKER"), "inherited");
    EXPECT_EQ(environment.at("ANTHROPIC_API_KEY"), "sk-kept-for-the-engine");

    // Without a prospect the --id pair is left out altogether, not sent with an empty value.
    ASSERT_TRUE(build::list_registered_demos(repo(), std::nullopt, no_quit));
    // Recorded runs add up within a test, so index 1 is the second run.
    EXPECT_EQ(node().calls().at(1).args, engine_args({"demos"}));
}

TEST_F(DemoValidationTest, LatestDemoIdIsTheFirstRowsOrNone) {
    // An empty listing is a success that holds no id, which callers must tell apart from an engine
    // failure.
    list(Json::array());
    auto none = build::latest_registered_demo_id(repo(), "p-1", no_quit);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt);

    // The engine's order is trusted to be newest first: the first row's id is taken.
    list(Json::array({demo_row("demo-9", "/a", std::nullopt), demo_row("demo-3", "/b", std::nullopt)}));
    auto latest = build::latest_registered_demo_id(repo(), "p-1", no_quit);
    ASSERT_TRUE(latest) << latest.error();
    EXPECT_EQ(*latest, "demo-9");
    EXPECT_EQ(node().calls().at(1).args, engine_args({"demos", "--id", "p-1"}));
}

TEST_F(DemoValidationTest, EngineFailuresReachEveryCallerAsTheirMessages) {
    struct Case {
        std::string name;
        // Run just before its own checks, as all cases share the fake's single "demos" reply and
        // would overwrite one another if set up together.
        std::function<void()> arrange;
        std::string message;
    };
    // The message is the engine's standard error with white space cut from both ends. A byte that
    // is not UTF-8 becomes the replacement character, so \xff turns into EF BF BD.
    std::vector<Case> const cases{
        {"failing engine", [&] { node().reply("demos", "", " \n\tNo prospect with the id \"p-1\" exists.\n \n", 1); },
         "validation engine CLI failed: No prospect with the id \"p-1\" exists."},
        {"engine ended by a signal",
         [&] {
             // The output is a valid empty list on purpose: a readable answer must not count when
             // the engine was killed.
             node().reply("demos", "[]", "dying\n");
             node().end_by_signal("demos", "KILL");
         },
         "validation engine CLI failed: dying"},
        {"standard error that is not UTF-8", [&] { node().reply("demos", "", "bad \xff byte", 2); },
         "validation engine CLI failed: bad \xEF\xBF\xBD byte"},
    };
    for (auto const& c : cases) {
        c.arrange();
        // The three callers must give the same text, so the listing's error passes through the
        // other two without a further prefix.
        EXPECT_EQ(error_text(build::list_registered_demos(repo(), "p-1", no_quit)), c.message) << c.name;
        EXPECT_EQ(error_text(build::latest_registered_demo_id(repo(), "p-1", no_quit)), c.message) << c.name;
        EXPECT_EQ(error_text(validate()), c.message) << c.name;
    }
}

TEST_F(DemoValidationTest, AListingWithOneBadRowIsUnreadableAsAWhole) {
    // The newest row is complete and only the older one lacks its path, yet the whole listing is
    // refused instead of skipping the bad row.
    list(Json::array({demo_row("demo-2", "/sites/two", std::nullopt), Json{{"id", "demo-1"}}}));
    auto message = error_text(validate());
    EXPECT_TRUE(message.starts_with("validation could not parse demo list: ")) << message;
    EXPECT_NE(message.find("staticPath"), std::string::npos) << message;
    EXPECT_EQ(error_text(build::latest_registered_demo_id(repo(), "p-1", no_quit)), message);

    // The listing must be JSON from its first character; a progress line before a valid array
    // makes it unreadable.
    node().reply("demos", "Listing demos…\n[]");
    EXPECT_TRUE(error_text(validate()).starts_with("validation could not parse demo list: "));
}

TEST_F(DemoValidationTest, AnEngineThatCannotStartFailsWithTheSystemsReason) {
    // Puts the fake in place first, since the next line needs a file whose execute permission it
    // can take away.
    node();
    fs::permissions(setup::node_install_dir() / "bin/node", static_cast<fs::perms>(0644));
    EXPECT_EQ(error_text(validate()), "validation failed to run engine CLI: Permission denied");
}

TEST_F(DemoValidationTest, WithoutTheAppOwnedNodeListingFailsAndNotesVanish) {
    // A node on the search path must not stand in for the app-owned one.
    auto stray = root() / "path-bin/node";
    // If this one were ever run it would leave a marker file, which the last line of the test
    // looks for.
    write_executable(stray, "#!/bin/sh\ntouch '" + (root() / "stray-node-ran").string() + "'\n");
    env.set("PATH", stray.parent_path().string() + ":/usr/bin:/bin");

    // All three callers must give this text as it is, without the "validation" prefix that engine
    // failures carry.
    auto const preparing = std::string("Zandrel is still preparing its local build runtime.");
    EXPECT_EQ(error_text(build::list_registered_demos(repo(), "p-1", no_quit)), preparing);
    EXPECT_EQ(error_text(build::latest_registered_demo_id(repo(), "p-1", no_quit)), preparing);
    EXPECT_EQ(error_text(validate()), preparing);
    // A note returns nothing to check, so the missing marker file is the only sign that no other
    // node was used.
    build::add_build_note(repo(), "p-1", "a note", no_quit);
    EXPECT_FALSE(fs::exists(root() / "stray-node-ran"));
}

// Needs no fixture, as the parser works on text alone.
TEST(ParseDemoList, ReadsObjectAndArrayRowsAndRefusesAnyBadOne) {
    struct Case {
        std::string text;
        std::optional<std::vector<build::DemoRecord>> demos;  // none: unreadable
    };
    using Demos = std::vector<build::DemoRecord>;
    // Object rows may hold their fields in any order and carry unknown ones. Array rows go by
    // position and need exactly three entries. The id and path must be strings, while the preview
    // may be null; one bad row spoils the list.
    std::vector<Case> const cases{
        {"[]", Demos{}},
        {R"([{"id":"d1","staticPath":"/s","previewImagePath":"/s/p.jpg","slug":"x","extra":{"a":[1]}}])",
         Demos{{"d1", "/s", "/s/p.jpg"}}},
        {R"([{"id":"d1","staticPath":"/s","previewImagePath":null},{"staticPath":"rel","id":"d0"}])",
         Demos{{"d1", "/s", std::nullopt}, {"d0", "rel", std::nullopt}}},
        {R"([["d1","/s","/s/p.jpg"],["d0","rel",null]])", Demos{{"d1", "/s", "/s/p.jpg"}, {"d0", "rel", std::nullopt}}},
        {R"([{"id":"d1"}])", std::nullopt},
        {R"([{"staticPath":"/s"}])", std::nullopt},
        {R"([{"id":null,"staticPath":"/s"}])", std::nullopt},
        {R"([{"id":"d1","staticPath":null}])", std::nullopt},
        {R"([{"id":7,"staticPath":"/s"}])", std::nullopt},
        {R"([{"id":"d1","staticPath":"/s","previewImagePath":5}])", std::nullopt},
        {R"([{"id":"d1","staticPath":"/s","id":"d2"}])", std::nullopt},
        {R"([["d1","/s"]])", std::nullopt},
        {R"([["d1","/s",null,"more"]])", std::nullopt},
        {R"([["d1",null,null]])", std::nullopt},
        {R"(["d1"])", std::nullopt},
        {R"({"id":"d1","staticPath":"/s"})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& [text, demos] : cases) {
        auto parsed = build::parse_demo_list(text);
        // Asks whether a list is expected at all: "[]" expects an empty list, which is not the
        // same as being unreadable.
        if (demos) {
            ASSERT_TRUE(parsed) << text << ": " << parsed.error();
            EXPECT_EQ(*parsed, *demos) << text;
        } else {
            ASSERT_FALSE(parsed) << text;
            EXPECT_FALSE(parsed.error().empty()) << text;
        }
    }
    // A repeated field is refused instead of letting the later value win, which would turn "d1"
    // into "d2".
    EXPECT_EQ(error_text(build::parse_demo_list(R"([{"id":"d1","staticPath":"/s","id":"d2"}])")),
              "duplicate field `id`");
    // Rows are counted from 1. The first row passes without a preview field, so that field may be
    // missing as well as null.
    EXPECT_EQ(error_text(build::parse_demo_list(R"([{"id":"d1","staticPath":"/s"},{"id":"d0"}])")),
              "row 2: missing field `staticPath`");
}

TEST_F(DemoValidationTest, AFreshCompleteDemoInsideTheOutputFolderPasses) {
    auto site = list_site();
    auto validated = validate();
    ASSERT_TRUE(validated) << validated.error();
    // Success yields the demo's registered path, not its id.
    EXPECT_EQ(*validated, site.string());
    EXPECT_EQ(node().calls().at(0).args, engine_args({"demos", "--id", "p-1"}));
}

TEST_F(DemoValidationTest, ARegistrationMustExistAndBeNewerThanTheRememberedOne) {
    // No row at all has its own message, separate from a row that is merely not new.
    list(Json::array());
    EXPECT_EQ(error_text(validate()), "agent exited 0 but no demo_sites row exists for this prospect");

    auto site = sites() / "shop";
    write_site(site);
    auto preview = (site / "images/preview.jpg").string();
    // Both rows point at the same complete site, so the id alone decides the checks that follow.
    list(Json::array({demo_row("demo-new", site.string(), preview), demo_row("demo-old", site.string(), preview)}));
    EXPECT_EQ(error_text(validate("demo-new")),
              "agent exited 0 but did not register a fresh demo_sites row for this job");
    // Only the newest row is compared; no remembered id passes whatever is listed.
    EXPECT_TRUE(validate("demo-old"));
    EXPECT_TRUE(validate(std::nullopt));
}

TEST_F(DemoValidationTest, RelativePathsAreLookedUpUnderTheRepositoryRoot) {
    // The site lies under the repository, and the row's two relative paths resolve only if they
    // are joined to it.
    auto site = repo() / "built/shop";
    write_site(site);
    list(Json::array({demo_row("demo-new", "built/shop", "built/shop/images/preview.jpg")}));
    auto validated = validate_within((repo() / "built").string());
    ASSERT_TRUE(validated) << validated.error();
    // The path as the engine registered it, not resolved.
    EXPECT_EQ(*validated, "built/shop");

    // The preview still exists, so the missing page is the only fault. Dropping the output folder
    // keeps the location check from failing first on a folder that is not there.
    list(Json::array({demo_row("demo-new", "built/missing", "built/shop/images/preview.jpg")}));
    EXPECT_EQ(error_text(validate_within(std::nullopt)), "agent registered a demo but no static index exists at " +
                                                             (repo() / "built/missing/index.html").string());
}

TEST_F(DemoValidationTest, TheIndexPageMustBeRealCopyOfASubstantialSize) {
    auto site = list_site();
    auto index = site / "index.html";
    struct Case {
        std::string page;
        std::string message;  // empty: passes
    };
    std::string const placeholder = "agent registered a demo but index.html still contains placeholder copy";
    std::vector<Case> const cases{
        {page_of_size(511), "agent registered a demo but index.html is too small for a premium build (511 bytes)"},
        {page_of_size(512), ""},
        {page_of_size(0), "agent registered a demo but index.html is too small for a premium build (0 bytes)"},
        {page_of_size(2048, "<p>LOREM IPSUM dolor</p>"), placeholder},
        {page_of_size(2048, "<p>Lorem ipsum dolor</p>"), placeholder},
        {page_of_size(2048, "<p>lOrEm IpSuM</p>"), placeholder},
        {page_of_size(2048, "<!-- TODO: real copy -->"), placeholder},
        {page_of_size(2048, "<p>ToDo:</p>"), placeholder},
        {page_of_size(2048, "<p>Our todo list app</p>"), ""},
        {page_of_size(2048, "<p>lorem-ipsum</p>"), ""},
        {page_of_size(2048,
                      "<p>Caf\xC3\xA9 \xC3\x9C"
                      "ber</p>"),
         ""},
        {page_of_size(2048, "<p>bad \xff byte</p>"), "agent registered a demo but index.html could not be read at " +
                                                         index.string() + ": stream did not contain valid UTF-8"},
    };
    for (auto const& [page, message] : cases) {
        // Only the page changes between cases; the listing and the preview from list_site() stay
        // valid throughout.
        write_text(index, page);
        EXPECT_EQ(error_text(validate()), message) << page.substr(0, 40);
    }
}

TEST_F(DemoValidationTest, AnIndexThatIsNoFileCannotBeInspected) {
    auto site = list_site();
    // A missing page and a page that cannot be read give different messages; the folder put in its
    // place below exists, so it gets the second.
    fs::remove(site / "index.html");
    EXPECT_EQ(error_text(validate()),
              "agent registered a demo but no static index exists at " + (site / "index.html").string());
    fs::create_directories(site / "index.html");
    write_text(site / "index.html/page", page_of_size(4096));
    EXPECT_EQ(error_text(validate()), "agent registered a demo but the static index could not be inspected at " +
                                          (site / "index.html").string() + ": Is a directory");
}

TEST_F(DemoValidationTest, TheSiteMustResolveInsideTheOutputFolder) {
    auto outside = root() / "outside/shop";
    write_site(outside);
    write_site(sites() / "real-shop");
    // A link is judged by where it leads: this one stays inside and passes, while the next one
    // leaves the folder and is reported by its target.
    fs::create_directory_symlink(sites() / "real-shop", sites() / "inside-link");
    fs::create_directory_symlink(outside, sites() / "outside-link");
    // The folder's name begins with that of the output folder, so comparing the paths as plain
    // text would wrongly let it in.
    write_site(root() / "sites-other/shop");
    struct Case {
        fs::path site;
        std::string message;
    };
    std::string const outside_message = "agent registered the demo outside the configured website output folder: ";
    // The last case starts inside the output folder but climbs out again:
    // sites/real-shop/../../outside/shop resolves to outside/shop, and the message names the
    // resolved path.
    std::vector<Case> const cases{
        {sites() / "inside-link", ""},
        {sites() / "outside-link", outside_message + outside.string()},
        {outside, outside_message + outside.string()},
        {root() / "sites-other/shop", outside_message + (root() / "sites-other/shop").string()},
        {sites() / "real-shop/../../outside/shop", outside_message + outside.string()},
    };
    for (auto const& [site, message] : cases) {
        list(Json::array({demo_row("demo-new", site.string(), (site / "images/preview.jpg").string())}));
        EXPECT_EQ(error_text(validate()), message) << site;
    }

    // Without an output folder the location is not checked.
    list(Json::array({demo_row("demo-new", outside.string(), (outside / "images/preview.jpg").string())}));
    EXPECT_TRUE(validate_within(std::nullopt));
}

TEST_F(DemoValidationTest, TheOutputFolderItselfAndOneReachedThroughALinkCount) {
    // Here the site is the output folder itself, so "inside" includes being equal to it.
    write_site(sites());
    list(Json::array({demo_row("demo-new", sites().string(), (sites() / "images/preview.jpg").string())}));
    EXPECT_TRUE(validate()) << error_text(validate());

    // The listed site keeps its direct path while the output folder is given through a link, so
    // both must be resolved before they are compared.
    fs::create_directory_symlink(sites(), root() / "sites-link");
    EXPECT_TRUE(validate_within((root() / "sites-link").string()))
        << error_text(validate_within((root() / "sites-link").string()));
}

TEST_F(DemoValidationTest, AMissingOutputFolderIsReportedWithItsPath) {
    // The demo itself is complete, so the output folder that does not exist is the only thing that
    // can fail.
    list_site();
    auto missing = (root() / "gone").string();
    EXPECT_EQ(error_text(validate_within(missing)),
              "configured website output folder could not be inspected at " + missing + ": No such file or directory");
}

TEST_F(DemoValidationTest, ThePreviewImageMustExistWithARealSize) {
    auto site = list_site();
    auto preview = site / "images/preview.jpg";
    // Lists the same good site again with another preview, so only the preview checks can fail
    // below.
    auto list_preview = [&](std::optional<std::string> const& path) {
        list(Json::array({demo_row("demo-new", site.string(), path)}));
    };
    list_preview(std::nullopt);
    EXPECT_EQ(error_text(validate()), "agent registered no preview image; premium QA requires a preview capture");

    list_preview((site / "images/none.jpg").string());
    EXPECT_EQ(error_text(validate()),
              "agent registered preview image but it is missing at " + (site / "images/none.jpg").string());

    list_preview(preview.string());
    // 1023 bytes is one short of the smallest accepted preview; the 1024 written next pass.
    write_text(preview, std::string(1023, 'x'));
    EXPECT_EQ(error_text(validate()), "agent registered preview image but it is too small for QA (1023 bytes)");
    write_text(preview, std::string(1024, 'x'));
    EXPECT_TRUE(validate()) << error_text(validate());

    // The preview may lie outside both the site and the output folder, as the location check
    // covers the site alone.
    auto elsewhere = root() / "captures/shot.jpg";
    write_text(elsewhere, std::string(4096, 'x'));
    list_preview(elsewhere.string());
    EXPECT_TRUE(validate()) << error_text(validate());

    // A folder passes for existing despite its image name, so it is reported as not inspectable
    // instead of missing.
    fs::create_directories(root() / "captures/folder.jpg");
    list_preview((root() / "captures/folder.jpg").string());
    EXPECT_EQ(error_text(validate()), "agent registered preview image but it could not be inspected at " +
                                          (root() / "captures/folder.jpg").string() + ": Is a directory");
}

TEST_F(DemoValidationTest, TheFirstFailedCheckDecides) {
    auto outside = root() / "outside/shop";
    // This demo has three faults: it lies outside the output folder, its page is only 100 bytes
    // and it has no preview. The location is reported first and, with that check off, the page
    // size; the preview comes after both.
    write_text(outside / "index.html", page_of_size(100));
    list(Json::array({demo_row("demo-new", outside.string(), std::nullopt)}));
    EXPECT_TRUE(error_text(validate()).starts_with("agent registered the demo outside")) << error_text(validate());
    EXPECT_EQ(error_text(validate_within(std::nullopt)),
              "agent registered a demo but index.html is too small for a premium build (100 bytes)");
}

namespace {

// A socket bound at `path`, as a builder's tool might leave one; closed with the test.
util::Fd bound_socket(fs::path const& path) {
    // Binding alone creates the socket file, so nothing listens on it. The descriptor is owned by
    // the returned Fd and closes with it.
    util::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto text = path.string();
    // A path as long as the array is refused too, which leaves at least one zero byte from the
    // initialised address to end the text.
    if (!fd || text.size() >= sizeof address.sun_path) throw std::runtime_error("no socket at " + text);
    text.copy(address.sun_path, text.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind failed");
    return fd;
}

// A file of `size` bytes that takes no disk.
void sparse_file(fs::path const& path, std::uintmax_t size) {
    fs::create_directories(path.parent_path());
    util::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Growing the file with ftruncate writes no data, so even a very large size costs almost no
    // disk space and reads back as zeros.
    if (!fd || ::ftruncate(fd.get(), off_t(size)) != 0) throw std::runtime_error("could not size " + path.string());
}

}  // namespace

// What a builder leaves in the page's place is read bounded and never waited
// on: a pipe (which a blocking open would wait on for ever for a writer), a
// socket and a page far past the limit each fail the check at once.
TEST_F(DemoValidationTest, APageThatIsNoFileOrTooLargeFailsTheCheckAtOnce) {
    auto site = list_site();
    auto index = site / "index.html";
    auto const not_a_file = "agent registered a demo but the static index could not be inspected at " + index.string() +
                            ": it is not a regular file";
    // Works for a page, pipe or socket already in place, since a rename replaces the old name in
    // one step.
    auto put = [&](std::function<void(fs::path const&)> const& make) {
        // Made beside and renamed over the page, as another process would swap it in.
        auto made = site / "index.next";
        make(made);
        fs::rename(made, index);
    };
    put([](fs::path const& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); });
    EXPECT_EQ(error_text(validate()), not_a_file);

    // The socket is bound straight at the page's path, and bind refuses a name that already
    // exists, so the pipe has to go first.
    fs::remove(index);
    auto socket = bound_socket(index);
    EXPECT_EQ(error_text(validate()), not_a_file);

    // 1 << 30 is 1073741824 bytes. The message states the full size although at most
    // max_index_bytes are read.
    std::uintmax_t const huge = std::uintmax_t(1) << 30;
    put([&](fs::path const& at) { sparse_file(at, huge); });
    EXPECT_EQ(error_text(validate()), "agent registered a demo but index.html is too large to check (" +
                                          std::to_string(huge) + " bytes; at most " +
                                          std::to_string(build::max_index_bytes) + " are read)");
    // One byte over the limit must fail, and exactly the limit must pass below, which fixes the
    // boundary from both sides.
    put([&](fs::path const& at) { sparse_file(at, build::max_index_bytes + 1); });
    EXPECT_TRUE(error_text(validate())
                    .starts_with("agent registered a demo but index.html is too large to check (" +
                                 std::to_string(build::max_index_bytes + 1) + " bytes"));
    // The largest page that is read passes (a sparse file reads as NUL bytes, which are text).
    put([&](fs::path const& at) { sparse_file(at, build::max_index_bytes); });
    EXPECT_TRUE(validate()) << error_text(validate());
}

// Another process exchanges the page and a pipe again and again while the demo
// is checked: every check ends, with the page or with the pipe refused.
TEST_F(DemoValidationTest, APageExchangedForAPipeWhileItIsCheckedNeverHoldsTheCheck) {
    auto site = list_site();
    auto index = site / "index.html";
    auto pipe = site / "pipe.html";
    // Made in the site's own folder, so both names are on one file system, which a rename
    // requires.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::atomic<bool> done{false};
    std::atomic<int> exchanges{0};
    // RENAME_EXCHANGE swaps the two names in one step, so the page's path is never missing: each
    // check meets either the page or the pipe. Only exchanges that succeeded are counted.
    std::thread swapper([&] {
        while (!done)
            if (::syscall(SYS_renameat2, AT_FDCWD, index.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) == 0)
                ++exchanges;
    });
    auto const refused = "agent registered a demo but the static index could not be inspected at " + index.string() +
                         ": it is not a regular file";
    // How many checks pass depends on timing, so that number is only reported. An error other than
    // the refused pipe is what counts as a failure.
    int passed = 0, unexpected = 0;
    for (int check = 0; check < 25; ++check) {
        auto checked = validate();
        if (checked)
            ++passed;
        else if (checked.error() != refused)
            ++unexpected;
    }
    // Must be set before the join, or the swapper would loop for ever. Nothing in between may
    // return early either, since destroying a thread that is not joined ends the program.
    done = true;
    swapper.join();
    // Guards against a run that proves nothing, for instance on a file system that does not
    // support exchanging names.
    EXPECT_GT(exchanges.load(), 0) << "the page was never exchanged";
    EXPECT_EQ(unexpected, 0) << "checks that ended otherwise, beside " << passed << " that passed";
}

TEST_F(DemoValidationTest, ANoteReachesTheEngineAsOneArgumentAndItsRunIsAwaited) {
    // The engine refuses the note with exit code 1. The call gives its caller no result, so a note
    // that fails does not disturb the job.
    node().reply("add-note", "", "No prospect with the id \"p-1\" exists.\n", 1);
    // The line break, the double space and the "--flags" would each show if the text were split,
    // trimmed or read as options.
    std::string const body = "Build Studio job job-3 failed (claude/high/premium): line one\nline two  with --flags";
    build::add_build_note(repo(), "p-1", body, no_quit);
    // Read straight after the call with no polling, which works only because the note's run has
    // ended by then.
    auto calls = node().calls();
    ASSERT_EQ(calls.size(), 1u);
    // Text and option name travel as one argument, so a body that begins with dashes still cannot
    // be taken for an option.
    EXPECT_EQ(calls[0].args, engine_args({"add-note", "--id", "p-1", "--body=" + body}));
    EXPECT_EQ(calls[0].folder, repo());
    EXPECT_EQ(calls[0].environment.at("ZANDREL_DB_PATH"), (data() / "zandrel.sqlite").string());
}

TEST_F(DemoValidationTest, AfterAQuitNoEngineRunStarts) {
    list_site();
    // A flag of its own, because the fixture's must stay unraised for the other calls. It is
    // raised before the first run is asked for.
    util::StopFlag quit;
    quit.raise();
    auto listed = build::list_registered_demos(repo(), "p-1", quit);
    // A stopped run is reported like any other failure to run the engine, with the program's full
    // path, and validation passes on the same text.
    EXPECT_EQ(error_text(listed), "validation failed to run engine CLI: " + node().program().string() + " was stopped");
    EXPECT_EQ(error_text(build::validate_registered_demo(repo(), "p-1", std::nullopt, sites().string(), quit)),
              error_text(listed));
    build::add_build_note(repo(), "p-1", "a note", quit);
    // The fake records the runs it gets, so an empty record shows that the listing, the validation
    // and the note all stopped before starting it.
    EXPECT_TRUE(node().calls().empty());
}

TEST(BuildNotes, NameTheJobItsSettingsAndWhyItFailed) {
    build::JobInfo job;
    job.id = "job-12";
    job.provider = "codex";
    job.reasoning = "medium";
    job.design_tier = "premium";
    // The brackets hold provider, reasoning and design tier in that order, and the stop note below
    // uses the same order.
    EXPECT_EQ(build::failure_note(job, "agent exited with code 3"),
              "Build Studio job job-12 failed (codex/medium/premium): agent exited with code 3");
    EXPECT_EQ(build::stop_note(job), "Build Studio job job-12 was stopped before completion (codex/medium/premium).");

    // An error text wins over an exit code when both are present; the code is used only when there
    // is no text.
    EXPECT_EQ(build::failure_reason("spawn failed: No such file or directory", 3),
              "spawn failed: No such file or directory");
    EXPECT_EQ(build::failure_reason(std::nullopt, 3), "agent exited with code 3");
    // A negative code is still a code and is printed as it is. Only a missing one gives the last
    // wording.
    EXPECT_EQ(build::failure_reason(std::nullopt, -1), "agent exited with code -1");
    EXPECT_EQ(build::failure_reason(std::nullopt, std::nullopt), "agent failed without an exit code");
}

// The real data engine of the source tree: what a builder registers validates, and
// a note lands on the prospect.
TEST_F(DemoValidationTest, WorksWithTheRealDataEngine) {
    install_real_node();
    auto database = (data() / "zandrel.sqlite").string();
    // Runs the engine's scripts directly, not through the code under test, to prepare and inspect
    // the database. It yields the standard output, or an empty string when the run could not be
    // completed.
    auto run_node = [&](Strings const& args) {
        util::SpawnOptions options;
        options.program = setup_test::node_program;
        options.args = args;
        options.folder = ZANDREL_SOURCE_DIR;
        options.environment = util::environment_snapshot();
        // Points these runs at the database in the application's data folder, so what they
        // register is what the validation reads.
        options.environment["ZANDREL_DB_PATH"] = database;
        auto run = util::run_captured(options, std::chrono::seconds(60));
        EXPECT_TRUE(run && run->status.success()) << (run ? run->standard_error : run.error());
        return run ? run->standard_output : std::string();
    };
    fs::path const repo_root = ZANDREL_SOURCE_DIR;
    fs::create_directories(data());
    // A prospect the database does not know gives an empty listing, not an engine error, so the
    // message is the one for a missing row.
    EXPECT_EQ(error_text(build::validate_registered_demo(repo_root, "p-none", std::nullopt, sites().string(), no_quit)),
              "agent exited 0 but no demo_sites row exists for this prospect");

    // The script is written outside the source tree, so it imports the helper by its full path. It
    // prints the id without a line break, and the output can serve as the id unchanged.
    write_text(root() / "seed.mts", "const { seedProspect } = await import('" ZANDREL_SOURCE_DIR
                                    "/scripts/tests/helpers.mts');\n"
                                    "process.stdout.write(seedProspect(process.argv[2]).id);\n");
    // The database path is the first argument after the script, which node hands over as
    // process.argv[2].
    auto prospect = run_node({"--experimental-strip-types", (root() / "seed.mts").string(), database});
    ASSERT_FALSE(prospect.empty());
    auto site = sites() / "real-shop";
    write_site(site);
    run_node({"--experimental-strip-types", "scripts/prospects.mts", "register-demo", "--prospect-id", prospect,
              "--slug", "real-shop", "--static-path=" + site.string(),
              "--preview-image=" + (site / "images/preview.jpg").string()});

    auto latest = build::latest_registered_demo_id(repo_root, prospect, no_quit);
    ASSERT_TRUE(latest && *latest) << error_text(latest);
    auto validated = build::validate_registered_demo(repo_root, prospect, std::nullopt, sites().string(), no_quit);
    ASSERT_TRUE(validated) << validated.error();
    EXPECT_EQ(*validated, site.string());
    // The same demo that just passed is refused once its own id is the remembered one, as nothing
    // newer has been registered since.
    EXPECT_EQ(error_text(build::validate_registered_demo(repo_root, prospect, *latest, sites().string(), no_quit)),
              "agent exited 0 but did not register a fresh demo_sites row for this job");

    build::add_build_note(repo_root, prospect, "first line\nsecond line", no_quit);
    auto notes = util::parse_json(
        run_node({"--experimental-strip-types", "scripts/prospects.mts", "list-notes", "--id", prospect}));
    ASSERT_TRUE(notes) << notes.error();
    // dump() writes the line break inside the note as a backslash and an n, so the text searched
    // for holds those two characters.
    EXPECT_NE(notes->dump().find("first line\\nsecond line"), std::string::npos) << notes->dump();
}

}  // namespace
}  // namespace build_test
