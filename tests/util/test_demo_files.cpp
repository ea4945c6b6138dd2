// The one rule for a demo's files, on real folders: which links are followed,
// what a refusal is, and that nothing a builder leaves there holds a caller.

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "temp_folder.hpp"
#include "util/demo_files.hpp"

namespace {

namespace fs = std::filesystem;
using util::DemoRefusal;

void write(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()))) > 0;)
        bytes.append(buffer, std::size_t(got));
    return bytes;
}

// A socket bound at `path`, as a builder's tool might leave one; closed with the test.
class BoundSocket {
public:
    explicit BoundSocket(fs::path const& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        auto text = path.string();
        if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
        text.copy(address.sun_path, text.size());
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind failed");
    }

private:
    util::Fd fd_;
};

class DemoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        demo = folder / "sites/shop";
        write(demo / "index.html", "home");
        write(demo / "style.css", "style");
        write(demo / "pages/about.html", "about");
        write(folder / "secret.txt", "a secret beside the demo");
        write(folder / "sites/other/page.html", "another demo");
    }

    util::DemoFolder held() const {
        auto opened = util::open_demo_folder(demo, folder / "sites");
        if (!opened) throw std::runtime_error("the demo folder did not open");
        return std::move(*opened);
    }

    util_test::TempFolder folder;
    fs::path demo;
};

struct FileCase {
    std::string name;     // the link's name in the demo
    std::string target;   // what it points at; empty: no link is made
    std::string request;  // what is opened
    std::optional<std::string> bytes;
    DemoRefusal refusal = DemoRefusal::missing;
};

}  // namespace

TEST(DemoFilesInside, MeansWholeNamesUnderTheFolder) {
    EXPECT_TRUE(util::lies_inside("/a/demo/index.html", "/a/demo"));
    EXPECT_TRUE(util::lies_inside("/a/demo/index.html", "/a/demo/"));
    EXPECT_TRUE(util::lies_inside("/a/demo", "/a/demo"));
    EXPECT_FALSE(util::lies_inside("/a/demo-2/index.html", "/a/demo"));
    EXPECT_FALSE(util::lies_inside("/a", "/a/demo"));
}

TEST_F(DemoFiles, LinksAreFollowedWhereWhatTheyLeadToLiesInside) {
    auto const inside = demo.string();
    std::vector<FileCase> const cases{
        {"plain", "", "style.css", "style"},
        {"relative", "style.css", "relative", "style"},
        {"absolute", inside + "/style.css", "absolute", "style"},
        {"absolute with dots", inside + "/./pages/../style.css", "absolute with dots", "style"},
        {"absolute by the folder's other name", (folder / "by-link/shop/style.css").string(),
         "absolute by the folder's other name", "style"},
        {"chained", "relative", "chained", "style"},
        {"into a folder", "pages", "into a folder/about.html", "about"},
        {"into a folder, absolute", inside + "/pages", "into a folder, absolute/about.html", "about"},
        {"back from a folder", "pages/../style.css", "back from a folder", "style"},
        {"a name with dots inside", "", "pages/../style.css", "style"},
        {"climbing out and back in", "../shop/style.css", "climbing out and back in", "style"},
        {"to a file beside", "../../secret.txt", "to a file beside", std::nullopt, DemoRefusal::outside},
        {"absolute beside", (folder / "secret.txt").string(), "absolute beside", std::nullopt, DemoRefusal::outside},
        {"to another demo", "../other", "to another demo/page.html", std::nullopt, DemoRefusal::outside},
        {"absolute to the parent", (folder / "sites").string(), "absolute to the parent/shop/style.css", "style"},
        {"absolute to the parent, then beside", "absolute to the parent",
         "absolute to the parent, then beside/other/page.html", std::nullopt, DemoRefusal::outside},
        {"a name that climbs", "", "../../secret.txt", std::nullopt, DemoRefusal::outside},
        {"an absolute name beside", "", (folder / "secret.txt").string(), std::nullopt, DemoRefusal::outside},
        {"an absolute name inside", "", inside + "/style.css", "style"},
        {"to nothing", "gone.css", "to nothing", std::nullopt, DemoRefusal::missing},
        {"missing", "", "gone.css", std::nullopt, DemoRefusal::missing},
        {"a file on the way", "", "style.css/more", std::nullopt, DemoRefusal::missing},
        {"a folder", "", "pages", std::nullopt, DemoRefusal::not_a_file},
        {"a link to the folder itself", ".", "a link to the folder itself", std::nullopt, DemoRefusal::not_a_file},
    };
    fs::create_directory_symlink(folder / "sites", folder / "by-link");
    for (auto const& c : cases)
        if (!c.target.empty()) fs::create_symlink(c.target, demo / c.name);
    auto held_folder = held();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = util::open_demo_file(held_folder, c.request);
        if (c.bytes) {
            ASSERT_TRUE(opened) << util::describe(opened.error());
            EXPECT_EQ(read_all(opened->fd.get()), *c.bytes);
            EXPECT_EQ(opened->size, c.bytes->size());
            EXPECT_FALSE(opened->name.is_absolute()) << opened->name;
        } else {
            ASSERT_FALSE(opened) << opened->name;
            EXPECT_EQ(opened.error().refusal, c.refusal) << util::describe(opened.error());
        }
    }
}

TEST_F(DemoFiles, AnEntryIsFoundByTheNameItsLinksLeadTo) {
    fs::create_symlink("pages/about.html", demo / "about");
    fs::create_directory_symlink(demo / "pages", demo / "more");
    auto held_folder = held();
    auto about = util::find_demo_entry(held_folder, "about");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->name, "pages/about.html");
    EXPECT_EQ(about->kind, util::DemoEntryKind::file);
    auto more = util::find_demo_entry(held_folder, "more");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->name, "pages");
    EXPECT_EQ(more->kind, util::DemoEntryKind::folder);
    auto self = util::find_demo_entry(held_folder, ".");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, ".");
    EXPECT_EQ(self->kind, util::DemoEntryKind::folder);
}

TEST_F(DemoFiles, LinksInACircleAreRefusedNotFollowedForEver) {
    fs::create_symlink("two", demo / "one");
    fs::create_symlink("one", demo / "two");
    fs::create_directory_symlink(".", demo / "here");
    auto held_folder = held();
    auto circle = util::open_demo_file(held_folder, "one");
    ASSERT_FALSE(circle);
    EXPECT_EQ(circle.error().refusal, DemoRefusal::missing);
    EXPECT_EQ(circle.error().error, ELOOP);
    // Around the same folder again and again is still inside it.
    auto around = util::open_demo_file(held_folder, "here/here/here/style.css");
    ASSERT_TRUE(around);
    EXPECT_EQ(around->name, "style.css");
}

// A pipe, a socket or a device in a file's place is never opened for reading,
// so none of them can hold the caller; each is refused at once.
TEST_F(DemoFiles, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((demo / "pipe.html").c_str(), 0644), 0);
    BoundSocket socket(demo / "socket.html");
    ASSERT_EQ(::mknod((demo / "null.html").c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0);
    fs::create_symlink("pipe.html", demo / "to-pipe.html");
    auto held_folder = held();
    for (auto const* name : {"pipe.html", "socket.html", "null.html", "to-pipe.html"}) {
        SCOPED_TRACE(name);
        auto opened = util::open_demo_file(held_folder, name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().refusal, DemoRefusal::not_a_file);
        EXPECT_EQ(util::describe(opened.error()), "it is not a regular file");
    }
}

TEST_F(DemoFiles, AFileRenamedIntoALinkAfterItsLookupIsLookedUpAgain) {
    auto held_folder = held();
    auto found = util::find_demo_entry(held_folder, "style.css");
    ASSERT_TRUE(found);
    // Each way a rename, so nothing is written through the link.
    fs::create_symlink(folder / "secret.txt", demo / "style.link");
    fs::rename(demo / "style.link", demo / "style.css");
    auto outside = util::open_demo_file(held_folder, found->name);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().refusal, DemoRefusal::outside);
    fs::create_symlink("index.html", demo / "style.link");
    fs::rename(demo / "style.link", demo / "style.css");
    auto inside = util::open_demo_file(held_folder, found->name);
    ASSERT_TRUE(inside);
    EXPECT_EQ(read_all(inside->fd.get()), "home");
}

TEST_F(DemoFiles, TheFolderMayBeALinkOnlyWhereItResolvesInsideTheOutputFolder) {
    auto sites = folder / "sites";
    write(folder / "elsewhere/shop/index.html", "elsewhere");
    fs::create_directory_symlink("shop", sites / "relative");
    fs::create_directory_symlink(demo, sites / "absolute");
    fs::create_directory_symlink("../elsewhere/shop", sites / "relative-out");
    fs::create_directory_symlink(folder / "elsewhere/shop", sites / "absolute-out");
    fs::create_directory_symlink(sites, folder / "sites-link");
    fs::create_symlink("gone", sites / "broken");
    write(sites / "plain-file", "not a folder");
    struct Case {
        fs::path folder;
        std::optional<fs::path> output_root;
        std::optional<DemoRefusal> refusal;  // none: opened
    };
    std::vector<Case> const cases{
        {demo, sites, std::nullopt},
        {demo, std::nullopt, std::nullopt},
        {demo.string() + "/", std::nullopt, std::nullopt},
        {folder / "sites-link/shop", std::nullopt, std::nullopt},  // a link on the way
        {sites / "relative", sites, std::nullopt},
        {sites / "absolute", sites, std::nullopt},
        {sites / "absolute/", sites, std::nullopt},
        {sites / "absolute", folder / "sites-link", std::nullopt},
        {sites / "relative", std::nullopt, DemoRefusal::outside},
        {sites / "relative/.", std::nullopt, DemoRefusal::outside},
        {sites / "relative-out", sites, DemoRefusal::outside},
        {sites / "absolute-out", sites, DemoRefusal::outside},
        {sites / "absolute", folder / "gone", DemoRefusal::outside},
        {sites / "broken", sites, DemoRefusal::missing},
        {sites / "gone", sites, DemoRefusal::missing},
        {sites / "plain-file", sites, DemoRefusal::missing},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder.string() + " within " + c.output_root.value_or("(none)").string());
        auto opened = util::open_demo_folder(c.folder, c.output_root);
        if (!c.refusal) {
            ASSERT_TRUE(opened) << util::describe_folder(opened.error());
            EXPECT_EQ(opened->path, demo);
            auto page = util::open_demo_file(*opened, "index.html");
            ASSERT_TRUE(page);
            EXPECT_EQ(read_all(page->fd.get()), "home");
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().refusal, *c.refusal);
        }
    }
    auto refused = util::open_demo_folder(sites / "relative-out", sites);
    ASSERT_FALSE(refused);
    EXPECT_EQ(util::describe_folder(refused.error()), "it is a link that leads outside the website output folder");
}

TEST(ReadAtMost, ReadsAWholeFileUpToTheLimitAndRefusesOneBeyond) {
    util_test::TempFolder folder;
    auto sized = [&](std::string const& name, off_t size) {
        auto path = folder / name;
        util::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        // Sparse: the size costs no disk.
        if (!fd || ::ftruncate(fd.get(), size) != 0) throw std::runtime_error("could not size " + name);
        ::lseek(fd.get(), 0, SEEK_SET);
        return fd;
    };
    auto at_limit = sized("at-limit", 100'000);
    auto read = util::read_at_most(at_limit.get(), 100'000);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), 100'000u);
    auto beyond = sized("beyond", 100'001);
    EXPECT_EQ(util::read_at_most(beyond.get(), 100'000),
              Result<std::string>(std::unexpected("more than 100000 bytes")));
    auto huge = sized("huge", off_t(1) << 40);
    EXPECT_FALSE(util::read_at_most(huge.get(), 1 << 20)) << "a terabyte file is refused after a mebibyte";
    auto empty = sized("empty", 0);
    EXPECT_EQ(util::read_at_most(empty.get(), 0), Result<std::string>(""));
}
