/*
 * Checks util's minisign key parser and verifier against files made by the real minisign tool. For
 * each test, make_signed creates a fresh key pair in a temporary folder, signs one fixed message
 * in both signature forms and returns the texts as strings. The tests then verify them as they
 * are, or change one part and expect the matching error.
 */
#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "util/files.hpp"
#include "util/minisign.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

namespace {

// Runs Debian's minisign tool, which makes the keys and signatures these tests check.
void minisign(util_test::TempFolder const& folder, std::vector<std::string> args) {
    util::SpawnOptions options;
    options.program = "/usr/bin/minisign";
    options.args = std::move(args);
    options.folder = folder.path();
    options.environment = util::environment_snapshot();
    auto run = util::run_captured(options, std::chrono::seconds(60));
    // An ASSERT leaves just this helper: the test is marked as failed, but make_signed carries on
    // with its next step.
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->status.success()) << run->standard_error;
}

struct Signed {
    std::string key_text;
    std::string message;
    std::string prehashed;
    std::string legacy;
};

Signed make_signed(util_test::TempFolder const& folder, std::string const& key_name) {
    Signed made;
    // -W makes a key without a password, so the tool does not stop to ask for one.
    minisign(folder, {"-G", "-W", "-f", "-p", key_name + ".pub", "-s", key_name + ".key"});
    // The length 23 is given because the text holds a NUL, at which a plain literal would end. The
    // message must be handled as raw bytes.
    made.message = std::string("update archive \0\xff bytes", 23) + std::string(100'000, 'x');
    EXPECT_TRUE(util::write_file(folder / "archive.tar.gz", made.message));
    minisign(folder, {"-S", "-s", key_name + ".key", "-m", "archive.tar.gz", "-x", "prehashed.minisig"});
    // -l selects the legacy form, which signs the message itself instead of its hash.
    minisign(folder, {"-S", "-l", "-s", key_name + ".key", "-m", "archive.tar.gz", "-x", "legacy.minisig"});
    made.key_text = util::read_file(folder / (key_name + ".pub")).value();
    made.prehashed = util::read_file(folder / "prehashed.minisig").value();
    made.legacy = util::read_file(folder / "legacy.minisig").value();
    return made;
}

// Gives a success a text too, so that error() is not called on a status that holds none.
std::string error_of(Status const& status) {
    return status ? std::string("(verified)") : status.error();
}

}  // namespace

TEST(Minisign, VerifiesBothSignatureFormsOfTheTool) {
    util_test::TempFolder folder;
    auto made = make_signed(folder, "test");
    auto key = util::parse_minisign_public_key(made.key_text);
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(made.key_text.find(util::minisign_key_id_text(key->key_id)) != std::string::npos)
        << "the key id reads as the tool prints it: " << made.key_text;
    EXPECT_TRUE(util::minisign_verify(made.message, made.prehashed, *key))
        << error_of(util::minisign_verify(made.message, made.prehashed, *key));
    EXPECT_TRUE(util::minisign_verify(made.message, made.legacy, *key))
        << error_of(util::minisign_verify(made.message, made.legacy, *key));
}

TEST(Minisign, RefusesChangedFilesOtherKeysAndForgedComments) {
    util_test::TempFolder folder;
    auto made = make_signed(folder, "test");
    auto key = util::parse_minisign_public_key(made.key_text).value();
    util_test::TempFolder other_folder;
    // The message is the same as in `made`, so the key is the one thing that sets this signature
    // apart.
    auto other = make_signed(other_folder, "other");

    std::string changed = made.message;
    // Flips the lowest bit of byte 50,011 of 100,023, which turns an x into a y and keeps the
    // length.
    changed[changed.size() / 2] ^= 0x01;
    auto lines_of = [](std::string const& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    };
    auto forged = lines_of(made.prehashed);
    // Index 2 is the trusted comment, which the signature at index 3 covers. The file's own
    // signature at index 1 is untouched, so the comment check is what must fail.
    forged[2] += " (edited)";
    std::string forged_text = forged[0] + "\n" + forged[1] + "\n" + forged[2] + "\n" + forged[3] + "\n";

    struct Case {
        std::string name;
        std::string message;
        std::string signature;
        std::string error_start;
    };
    for (auto const& c : std::vector<Case>{
             {"one byte changed, pre-hashed", changed, made.prehashed, "the signature does not match the file"},
             {"one byte changed, legacy", changed, made.legacy, "the signature does not match the file"},
             {"signed by another key", other.message, other.prehashed,
              "the signature was made with another key (key id "},
             {"trusted comment edited", made.message, forged_text, "the signature's trusted comment does not verify"},
             {"not a signature", made.message, "hello", "invalid minisign signature: expected four lines"},
         }) {
        SCOPED_TRACE(c.name);
        auto verified = util::minisign_verify(c.message, c.signature, key);
        ASSERT_FALSE(verified);
        EXPECT_TRUE(verified.error().starts_with(c.error_start)) << verified.error();
    }
}

TEST(Minisign, ReadsPublicKeysWithOrWithoutTheirCommentLine) {
    util_test::TempFolder folder;
    auto made = make_signed(folder, "test");
    auto with_comment = util::parse_minisign_public_key(made.key_text);
    auto key_line = made.key_text.substr(made.key_text.find('\n') + 1);
    auto bare = util::parse_minisign_public_key(key_line);
    ASSERT_TRUE(with_comment && bare);
    EXPECT_EQ(with_comment->key, bare->key);
    // The last text is proper base64 but decodes to two bytes, too short for a key.
    for (auto const& bad : {std::string(""), std::string("untrusted comment: x\nnot base64!\n"),
                            std::string("untrusted comment: x\nRWQ=\n")}) {
        auto parsed = util::parse_minisign_public_key(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().starts_with("invalid minisign public key: ")) << parsed.error();
    }
}
