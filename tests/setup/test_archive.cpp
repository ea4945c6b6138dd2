#include "setup_fixture.hpp"

#include "setup/install_files.hpp"
#include "util/tar_archive.hpp"

using namespace setup_test;

TEST(ArchiveListing, ReadsQuotedNamesAndLinkTargets) {
    auto file = util::parse_listing_line(R"(-rw-r--r-- 0/0   3 2024-01-01 00:00 "./a \"b\"\\c\303\251")");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->type, '-');
    EXPECT_EQ(file->name, "./a \"b\"\\c\xc3\xa9");
    auto link = util::parse_listing_line(R"(lrwxrwxrwx 0/0   0 2024-01-01 00:00 "d/l -> x" -> "../y")");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(link->name, "d/l -> x");
    EXPECT_EQ(link->link_target, "../y");
    auto hard = util::parse_listing_line(R"(hrw-r--r-- 0/0   0 2024-01-01 00:00 "b" link to "a/f")");
    ASSERT_TRUE(hard) << hard.error();
    EXPECT_EQ(hard->link_target, "a/f");
    EXPECT_FALSE(util::parse_listing_line("garbage"));
}

TEST(ArchiveMembers, RefusesMembersThatCouldWriteOutside) {
    using M = util::ArchiveMember;
    struct Case {
        std::vector<M> members;
        std::string error;  // empty: accepted
    };
    for (auto const& [members, error] : std::vector<Case>{
             {{{'d', "node/", ""}, {'-', "node/bin/node", ""}, {'l', "node/bin/npm", "../lib/npm.js"}}, ""},
             {{{'l', "a/self", "."}, {'l', "a/up", ".."}, {'h', "b", "a/f"}}, ""},
             {{{'-', "/etc/evil", ""}}, "refused archive member /etc/evil: absolute path"},
             {{{'-', "a/../../evil", ""}}, "refused archive member a/../../evil: path leads outside the archive"},
             {{{'-', "..", ""}}, "refused archive member ..: path leads outside the archive"},
             {{{'l', "a/l", "../../x"}}, "refused archive member a/l: link leads outside the archive"},
             {{{'l', "l", "/usr/bin"}}, "refused archive member l: link leads outside the archive"},
             {{{'h', "h", "/etc/passwd"}}, "refused archive member h: link leads outside the archive"},
             {{{'h', "h", "../x"}}, "refused archive member h: link leads outside the archive"},
             {{{'l', "a/l", "sub"}, {'-', "a/l/f", ""}}, "refused archive member a/l/f: path goes through a link"},
             {{{'p', "fifo", ""}}, "refused archive member fifo: unsupported member type"},
             {{{'c', "dev", ""}}, "refused archive member dev: unsupported member type"},
         }) {
        auto checked = util::check_members(members);
        if (error.empty())
            EXPECT_TRUE(checked) << checked.error();
        else
            EXPECT_EQ(error_text(checked), error);
    }
}

class ArchiveFiles : public SetupTest {};

TEST(ArchiveCompression, IsToldByTheFileName) {
    using C = util::Compression;
    for (auto const& [name, compression] : std::vector<std::pair<std::string, C>>{
             {"ollama-linux-amd64.tar.zst", C::zstd},
             {"a.tzst", C::zstd},
             {"ollama-linux-amd64.tgz", C::gzip},
             {"node-v22.22.3-linux-x64.tar.gz", C::gzip},
             {"update.tar.gz", C::gzip},
             {"odd.zst.tgz", C::gzip},
             {"tar.zst/archive.tgz", C::gzip},
         }) {
        EXPECT_EQ(util::compression_of(fs::path("/stage") / name), compression) << name;
    }
    EXPECT_EQ(util::decompress_argument(C::gzip), "-z");
    EXPECT_EQ(util::decompress_argument(C::zstd), "--use-compress-program=/usr/bin/zstd");
}

TEST_F(ArchiveFiles, ChecksRealArchivesBeforeUnpacking) {
    struct Case {
        util::Json members;
        std::string error;
    };
    for (std::string const form : {"check.tgz", "check.tar.zst"})
        for (auto const& [members, error] : std::vector<Case>{
                 {util::Json::parse(R"([{"name":"pkg/","type":"dir"},{"name":"pkg/bin/tool","content":"x","mode":493},
                                    {"name":"pkg/current","type":"symlink","target":"bin"}])"),
                  ""},
                 {util::Json::parse(R"([{"name":"/tmp/zandrel-evil","content":"x"}])"),
                  "refused archive member /tmp/zandrel-evil: absolute path"},
                 {util::Json::parse(R"([{"name":"pkg/../../evil","content":"x"}])"),
                  "refused archive member pkg/../../evil: path leads outside the archive"},
                 {util::Json::parse(R"([{"name":"pkg/out","type":"symlink","target":"../../.."}])"),
                  "refused archive member pkg/out: link leads outside the archive"},
                 {util::Json::parse(
                      R"([{"name":"pkg/out","type":"symlink","target":"/etc"},{"name":"pkg/out/x","content":"x"}])"),
                  "refused archive member pkg/out: link leads outside the archive"},
             }) {
            auto bytes = make_archive(root(), members, form);
            write_text(root() / form, bytes);
            auto checked = util::check_archive(root() / form);
            if (error.empty())
                EXPECT_TRUE(checked) << form << ": " << checked.error();
            else
                EXPECT_EQ(error_text(checked), error) << form;
        }
    for (std::string const name : {"broken.tgz", "broken.tar.zst"}) {
        write_text(root() / name, "not an archive");
        auto broken = util::check_archive(root() / name);
        ASSERT_FALSE(broken) << name;
        EXPECT_TRUE(broken.error().starts_with("failed to read archive: ")) << name << ": " << broken.error();
    }
}

TEST_F(ArchiveFiles, UnpacksZstdArchivesAndChecksTheirLinksAfter) {
    auto stage = root() / "stage";
    fs::create_directories(stage);
    auto good = make_archive(root(), util::Json::parse(R"([{"name":"pkg/bin/tool","content":"tool","mode":493},
                                                   {"name":"pkg/current","type":"symlink","target":"bin"}])"),
                             "good.tar.zst");
    write_text(root() / "good.tar.zst", good);
    ASSERT_TRUE(util::unpack_checked(root() / "good.tar.zst", stage));
    EXPECT_EQ(read_text(stage / "pkg/current/tool"), "tool");

    // Each link is harmless alone, so the member check lets them through; together "a" is
    // the folder above, which the check after unpacking finds.
    auto chain = make_archive(root(), util::Json::parse(R"([{"name":"b","type":"symlink","target":"."},
                                                    {"name":"a","type":"symlink","target":"b/.."}])"),
                              "chain.tar.zst");
    write_text(root() / "chain.tar.zst", chain);
    EXPECT_TRUE(util::check_archive(root() / "chain.tar.zst"));
    auto other = root() / "other-stage";
    fs::create_directories(other);
    EXPECT_EQ(error_text(util::unpack_checked(root() / "chain.tar.zst", other)),
              "refused archive member a: link leads outside the archive");
}

TEST_F(ArchiveFiles, FindsLinkChainsThatLeaveTheFolderAfterUnpacking) {
    // "b" -> "." and "a" -> "b/.." each look harmless alone; together "a" is the parent.
    auto stage = root() / "stage";
    fs::create_directories(stage / "inner");
    fs::create_symlink(".", stage / "inner/b");
    fs::create_symlink("b/..", stage / "inner/a");
    EXPECT_TRUE(util::check_unpacked_links(stage));
    EXPECT_EQ(error_text(util::check_unpacked_links(stage / "inner")),
              "refused archive member a: link leads outside the archive");
}

TEST_F(ArchiveFiles, ReplaceDirKeepsTheOldFolderWhenTheNewOneCannotMoveIn) {
    auto final_folder = root() / "tool";
    write_text(final_folder / "version.txt", "old");
    auto missing = util::replace_folder(root() / "no-such-stage", final_folder);
    ASSERT_FALSE(missing);
    EXPECT_EQ(read_text(final_folder / "version.txt"), "old");

    write_text(root() / "stage/version.txt", "new");
    ASSERT_TRUE(util::replace_folder(root() / "stage", final_folder));
    EXPECT_EQ(read_text(final_folder / "version.txt"), "new");
    EXPECT_FALSE(fs::exists(root() / "stage"));
    // Nothing set aside stays behind.
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(root())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::ranges::count_if(left, [](auto const& name) { return name.find("previous") != std::string::npos; }),
              0);
}
