/*
 * Exercises the file helpers against a real file system, with each test working inside its own
 * temporary folder. Contents are written through one helper and read back through another, so a
 * test covers the pair, while raw system calls and the standard library check what the helpers do
 * not report: file mode, leftover names, links. Failures come back as error texts inside the
 * result, and the tests pin their wording or their beginning.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "temp_folder.hpp"
#include "util/files.hpp"

namespace {

// Lists a folder by bare file name. Directory iteration has no defined order, so sorting is what
// makes the result comparable with a fixed list.
std::vector<std::string> names_in(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Files, WriteAndReadKeepEveryByte) {
    util_test::TempFolder folder;
    // The explicit length 6 is needed because the text holds a zero byte; without it the string
    // would end after "a".
    std::string bytes("a\0b\xff\r\n", 6);
    // With the filler the content is 200,006 bytes, so a single small buffer does not hold it.
    bytes += std::string(200'000, 'z');
    ASSERT_TRUE(util::write_file(folder / "plain", bytes));
    EXPECT_EQ(util::read_file(folder / "plain").value(), bytes);
    ASSERT_TRUE(util::write_file_atomic(folder / "atomic", bytes));
    EXPECT_EQ(util::read_file(folder / "atomic").value(), bytes);
    ASSERT_TRUE(util::write_file(folder / "plain", "short"));  // truncates
    EXPECT_EQ(util::read_file(folder / "plain").value(), "short");
    ASSERT_TRUE(util::write_file(folder / "empty", ""));
    // An empty file yields a value holding an empty string, which differs from the error given for
    // a missing file.
    EXPECT_EQ(util::read_file(folder / "empty").value(), "");
}

TEST(Files, ErrorsNameTheOperationPathAndCause) {
    util_test::TempFolder folder;
    auto missing = folder / "missing";
    EXPECT_EQ(util::read_file(missing).error(),
              "failed to read file " + missing.string() + ": No such file or directory");
    auto nested = folder / "no-folder" / "file";
    EXPECT_EQ(util::write_file(nested, "x").error(),
              "failed to write file " + nested.string() + ": No such file or directory");
    // Opening a folder for reading can succeed while the read itself fails, which is why this text
    // carries an extra "failed to read" step before the system's cause.
    EXPECT_EQ(util::read_file(folder.path()).error(),
              "failed to read file " + folder.path().string() + ": failed to read: Is a directory");
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporaryFiles) {
    util_test::TempFolder folder;
    auto target = folder / "settings.json";
    ASSERT_TRUE(util::write_file(target, "old"));
    ::chmod(target.c_str(), 0600);
    // The target has mode 0600 at this point. Replacing it by a newly created file would give that
    // file its own mode, so the old one has to be carried over.
    ASSERT_TRUE(util::write_file_atomic(target, "new contents"));
    EXPECT_EQ(util::read_file(target).value(), "new contents");
    // Comparing the whole listing, not just the target, also catches a helper file left beside it
    // under whatever name.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"settings.json"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // a private file stays private
}

TEST(Files, FailedAtomicWriteKeepsTheOldStateAndCleansUp) {
    util_test::TempFolder folder;
    std::filesystem::create_directory(folder / "occupied");
    ASSERT_TRUE(util::write_file(folder / "occupied" / "inside", "keep"));
    // The folder is not empty, so it cannot be replaced by a file, and the failure comes after the
    // parent folder has proved usable.
    auto written = util::write_file_atomic(folder / "occupied", "x");  // a folder is in the way
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("failed to write file " + (folder / "occupied").string() + ": "));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"occupied"});
    EXPECT_EQ(util::read_file(folder / "occupied" / "inside").value(), "keep");

    // A missing parent is an error: the atomic write does not create folders on the way, as the
    // next check confirms.
    EXPECT_FALSE(util::write_file_atomic(folder / "missing" / "file", "x").has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(Files, CreateDirectoriesAndRemoveAll) {
    util_test::TempFolder folder;
    auto deep = folder / "a" / "b" / "c";
    ASSERT_TRUE(util::create_directories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(util::create_directories(deep));  // already there
    ASSERT_TRUE(util::write_file(deep / "file", "x"));
    // A regular file sits in the middle of this path, so no folder can be made below it. The error
    // names the full path asked for, not the part that blocked it.
    auto blocked = util::create_directories(deep / "file" / "below");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().starts_with("failed to create folder " + (deep / "file" / "below").string() + ": "));

    // A link to outside is removed, never followed.
    util_test::TempFolder outside;
    ASSERT_TRUE(util::write_file(outside / "precious", "x"));
    std::filesystem::create_directory_symlink(outside.path(), folder / "a" / "link");
    // The link counts as one entry. Had it been followed, the count would be higher and the file
    // in the other folder would be gone.
    EXPECT_EQ(util::remove_all(folder / "a").value(), 5u);  // a, b, c, file and the link
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_TRUE(std::filesystem::exists(outside / "precious"));
    EXPECT_EQ(util::remove_all(folder / "a").value(), 0u);  // missing is fine
}

TEST(Files, WriteJsonPrettyUsesTwoSpacesKeyOrderAndOneNewline) {
    util_test::TempFolder folder;
    // Keys go in with "zeta" before "alpha", so output sorted by name would fail the comparison
    // below.
    util::Json value = util::Json::object();
    value["zeta"] = 1;
    value["alpha"] = util::Json::array({"x", nullptr, true});
    value["empty"] = util::Json::object();
    value["list"] = util::Json::array();
    // The two bytes after "caf" are one UTF-8 character and must come out unchanged, while the
    // quotes gain a backslash. The space also ends the hex escape.
    value["text"] = "caf\xc3\xa9 \"q\"";
    ASSERT_TRUE(util::write_json_pretty(folder / "out.json", value));
    EXPECT_EQ(util::read_file(folder / "out.json").value(),
              "{\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": [\n"
              "    \"x\",\n"
              "    null,\n"
              "    true\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"list\": [],\n"
              "  \"text\": \"caf\xc3\xa9 \\\"q\\\"\"\n"
              "}\n");
    ASSERT_TRUE(util::write_json_pretty(folder / "none.json", util::Json::array()));
    EXPECT_EQ(util::read_file(folder / "none.json").value(), "[]\n");
}
