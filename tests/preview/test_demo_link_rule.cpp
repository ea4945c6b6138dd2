// One rule for a demo's links, asked of every path that reaches a demo's files:
// the preview server, `demo_url` through the real dispatcher, and Build Studio's
// check of a finished job. Each case puts one link (written relative or
// absolute, leading inside or outside) in the place of a file, a sub-folder,
// the index page or the demo's folder itself, and all three must agree.

#include "build_studio/demo_validation.hpp"
#include "build_studio/fake_engine.hpp"
#include "preview/demo_server_state.hpp"
#include "preview/preview_server.hpp"
#include "setup/setup_fixture.hpp"
#include "support/running_app.hpp"
#include "util/http.hpp"

using namespace setup_test;
using build_test::FakeNode;
using testing_support::RunningApp;

namespace {

enum class Place { file, sub_folder, index_page, folder };
enum class Written { relative, absolute };
enum class Leads { inside, outside };

struct LinkCase {
    Place place;
    Written written;
    Leads leads;
};

std::string name_of(LinkCase const& c) {
    static char const* const places[] = {"a file", "a sub-folder", "index.html", "the demo's folder"};
    return std::string(places[int(c.place)]) + (c.written == Written::relative ? ", relative" : ", absolute") +
           (c.leads == Leads::inside ? ", inside" : ", outside");
}

class DemoLinkRule : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        repo = root() / "repo";
        sites = root() / "sites";
        elsewhere = root() / "elsewhere";
        write_text(repo / "scripts/prospects.mts", "// stand-in\n");
        env.set("ZANDREL_REPO_DIR", repo.string());
        node.emplace(root() / "engine");
        fs::create_directories(sites);
        write_contents(elsewhere);
        running.emplace();
        auto set = send("build_set_output_root", {{"path", sites.string()}});
        ASSERT_TRUE(set.ok) << set.value.dump();
        auto base = preview::ensure_demo_server(server);
        ASSERT_TRUE(base) << base.error();
        server_base = *base;
    }
    void TearDown() override {
        running.reset();
        SetupTest::TearDown();
    }

    // What a demo folder (or the place a link leads to) holds: a whole built site, and a
    // style sheet and a page in a sub-folder for links to lead to.
    static void write_contents(fs::path const& folder) {
        build_test::write_site(folder);
        write_text(folder / "real.css", "css of " + folder.filename().string());
        write_text(folder / "pages/home.html",
                   build_test::page_of_size(2048, "<p>home of " + folder.string() + "</p>"));
    }

    // The demo of one case: its folder, with the case's link in place.
    fs::path arrange(LinkCase const& c, std::string const& slug) {
        auto demo = sites / slug;
        auto relative = c.written == Written::relative;
        auto inside = c.leads == Leads::inside;
        if (c.place == Place::folder) {
            auto real = inside ? sites / ("real-" + slug) : elsewhere / slug;
            write_contents(real);
            fs::create_directory_symlink(relative ? real.lexically_relative(sites) : real, demo);
            return demo;
        }
        write_contents(demo);
        auto link = [&](fs::path const& at, fs::path const& inner, fs::path const& outer) {
            auto target = inside ? demo / inner : elsewhere / outer;
            fs::create_symlink(relative ? target.lexically_relative(at.parent_path()) : target, at);
        };
        switch (c.place) {
            case Place::file:
                link(demo / "linked.css", "real.css", "real.css");
                break;
            case Place::sub_folder:
                link(demo / "more", "pages", "pages");
                break;
            case Place::index_page:
                fs::remove(demo / "index.html");
                link(demo / "index.html", "pages/home.html", "pages/home.html");
                break;
            case Place::folder:
                break;
        }
        return demo;
    }

    shell::headless::ReplyOutcome send(std::string const& command, util::Json payload) {
        auto reply = running->platform().send(command, payload, "main", "main", "zandrel://localhost/index.html",
                                              std::chrono::seconds(60));
        if (!reply) throw std::runtime_error("no reply to " + command);
        return *reply;
    }

    // The server's status for a path of the demo.
    int served(std::string const& slug, std::string const& path) {
        auto client = util::HttpClient::create();
        if (!client) throw std::runtime_error(client.error());
        auto response = client->get(server_base + "/sites/" + slug + "/" + path);
        if (!response) throw std::runtime_error(response.error());
        return response->status;
    }

    Result<std::string> job_check(fs::path const& demo) {
        node->reply(
            "demos",
            util::Json::array({build_test::demo_row("demo-new", demo.string(), (demo / "images/preview.jpg").string())})
                .dump());
        return build::validate_registered_demo(repo, "p-1", std::nullopt, sites.string(), no_quit);
    }

    fs::path repo, sites, elsewhere;
    std::optional<FakeNode> node;
    std::optional<RunningApp> running;
    preview::DemoServerState server;
    std::string server_base;
    util::StopFlag const no_quit;
};

}  // namespace

TEST_F(DemoLinkRule, TheServerTheAddressAndTheJobsCheckGiveOneVerdict) {
    std::vector<LinkCase> cases;
    for (auto place : {Place::file, Place::sub_folder, Place::index_page, Place::folder})
        for (auto written : {Written::relative, Written::absolute})
            for (auto leads : {Leads::inside, Leads::outside}) cases.push_back({place, written, leads});
    int number = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(name_of(c));
        auto slug = "case-" + std::to_string(++number);
        auto demo = arrange(c, slug);
        ASSERT_TRUE(preview::register_demo_root(server, slug, demo, sites));
        bool inside = c.leads == Leads::inside;
        // What the link names is served only when it leads inside; the demo opens
        // unless the link is its page or its folder and leads outside.
        bool opens = inside || c.place == Place::file || c.place == Place::sub_folder;

        auto linked = c.place == Place::file ? "linked.css" : c.place == Place::sub_folder ? "more/home.html" : "";
        auto refusal = c.place == Place::folder ? 404 : 403;
        EXPECT_EQ(served(slug, linked), inside ? 200 : refusal) << "the server on the link";
        EXPECT_EQ(served(slug, ""), opens ? 200 : refusal) << "the server on the page";

        auto address = send("demo_url", {{"slug", slug}, {"staticPath", demo.string()}});
        EXPECT_EQ(address.ok, opens) << address.value.dump();
        auto checked = job_check(demo);
        EXPECT_EQ(bool(checked), opens) << error_text(checked);
        if (opens) continue;
        // Each refusal says why.
        if (c.place == Place::index_page) {
            EXPECT_EQ(address.value, "demo page could not be opened at " + (demo / "index.html").string() +
                                         ": it is a link that leads outside the demo's folder");
            EXPECT_EQ(error_text(checked),
                      "agent registered a demo but index.html is a link that leads outside the "
                      "demo's folder at " +
                          (demo / "index.html").string());
        } else {
            EXPECT_EQ(address.value, "demo static folder could not be inspected at " + demo.string() +
                                         ": it is a link that leads outside the website output folder");
            EXPECT_EQ(error_text(checked), "agent registered the demo outside the configured website output folder: " +
                                               (elsewhere / slug).string());
        }
    }
}

// A demo folder that is a link is judged by the website output folder of the
// time: with no output folder set, or after it moved elsewhere, none is opened.
TEST_F(DemoLinkRule, AFolderLinkNeedsTheOutputFolderItResolvesIn) {
    auto demo = arrange({Place::folder, Written::relative, Leads::inside}, "shop");
    ASSERT_TRUE(preview::register_demo_root(server, "shop", demo, std::nullopt));
    EXPECT_EQ(served("shop", ""), 404);
    ASSERT_TRUE(preview::register_demo_root(server, "shop", demo, root() / "elsewhere"));
    EXPECT_EQ(served("shop", ""), 404);
    ASSERT_TRUE(preview::register_demo_root(server, "shop", demo, sites));
    EXPECT_EQ(served("shop", ""), 200);

    auto other = root() / "other-sites";
    fs::create_directories(other);
    ASSERT_TRUE(send("build_set_output_root", {{"path", other.string()}}).ok);
    auto refused = send("demo_url", {{"slug", "shop"}, {"staticPath", demo.string()}});
    EXPECT_FALSE(refused.ok) << refused.value.dump();
    ASSERT_TRUE(send("build_set_output_root", {{"path", sites.string()}}).ok);
    EXPECT_TRUE(send("demo_url", {{"slug", "shop"}, {"staticPath", demo.string()}}).ok);
}
