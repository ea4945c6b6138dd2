/*
 * Checks the shell's version parser and version comparison against tables of literal strings.
 * Accepted texts are compared part by part, refused texts by their whole error message, and an
 * ascending list is parsed and compared neighbour by neighbour in both directions. The tests share
 * no state, so their order does not matter.
 */
#include "shell/semantic_version.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SemanticVersion, ParsesEveryPart) {
    struct Case {
        char const* text;
        std::uint64_t major, minor, patch;
        char const* pre_release;
        char const* build;
    };
    // The rows sit at the edges of the grammar. 0A may start with a zero because it is not purely
    // numeric, build.007 may keep its zeros because it is build metadata, and in x-y-z the first
    // hyphen after the patch number starts the pre-release while later ones belong to it.
    // 18446744073709551615 is the largest value 64 bits hold.
    Case const cases[] = {
        {"0.1.31", 0, 1, 31, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
        {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
        {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
        {"1.2.3+build.007", 1, 2, 3, "", "build.007"},
        {"1.0.0-rc.1+build-1.2", 1, 0, 0, "rc.1", "build-1.2"},
        {"18446744073709551615.0.0", 18446744073709551615ULL, 0, 0, "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = shell::parse_semantic_version(c.text);
        // An assert rather than an expectation, because the lines below dereference the result.
        ASSERT_TRUE(version) << version.error();
        EXPECT_EQ(version->major, c.major);
        EXPECT_EQ(version->minor, c.minor);
        EXPECT_EQ(version->patch, c.patch);
        EXPECT_EQ(version->pre_release, c.pre_release);
        EXPECT_EQ(version->build, c.build);
    }
}

TEST(SemanticVersion, SaysWhatIsWrong) {
    struct Case {
        char const* text;
        char const* error;
    };
    // Each message quotes the input unchanged, so the trailing space in "0.1.31 " stays visible,
    // and it counts as part of the patch text. 18446744073709551616 is one more than 64 bits hold
    // and has to be reported, not wrapped round to 0.
    Case const cases[] = {
        {"", "invalid semantic version \"\": empty version"},
        {"0.1", "invalid semantic version \"0.1\": expected major.minor.patch"},
        {"0.1.31.4", "invalid semantic version \"0.1.31.4\": expected major.minor.patch"},
        {"v0.1.31", "invalid semantic version \"v0.1.31\": major version is not a number"},
        {"0..31", "invalid semantic version \"0..31\": minor version is not a number"},
        {"0.1.x", "invalid semantic version \"0.1.x\": patch version is not a number"},
        {"0.1.31 ", "invalid semantic version \"0.1.31 \": patch version is not a number"},
        {"01.1.31", "invalid semantic version \"01.1.31\": major version number has a leading zero"},
        {"18446744073709551616.0.0",
         "invalid semantic version \"18446744073709551616.0.0\": major version number is too large"},
        {"1.2.3-", "invalid semantic version \"1.2.3-\": empty pre-release identifier"},
        {"1.2.3-a..b", "invalid semantic version \"1.2.3-a..b\": empty pre-release identifier"},
        {"1.2.3-01", "invalid semantic version \"1.2.3-01\": pre-release identifier 01 has a leading zero"},
        {"1.2.3-a_b", "invalid semantic version \"1.2.3-a_b\": unexpected character '_' in pre-release"},
        {"1.2.3+", "invalid semantic version \"1.2.3+\": empty build metadata identifier"},
        {"1.2.3+a+b", "invalid semantic version \"1.2.3+a+b\": unexpected character '+' in build metadata"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = shell::parse_semantic_version(c.text);
        ASSERT_FALSE(version);
        EXPECT_EQ(version.error(), c.error);
    }
}

TEST(SemanticVersion, OrdersAsSemanticVersionsDo) {
    // Each version is lower than the next.
    char const* const ascending[] = {
        "0.1.9",          "0.1.31-alpha", "0.1.31-alpha.1", "0.1.31-alpha.beta", "0.1.31-beta", "0.1.31-beta.2",
        "0.1.31-beta.11", "0.1.31-rc.1",  "0.1.31",         "0.1.31+build.1",    "0.1.32",      "0.2.0",
        "1.0.0",          "10.0.0",
    };
    // Fourteen versions give thirteen neighbouring pairs. The list makes beta.2 lower than
    // beta.11, so numeric identifiers compare as numbers and not as text, and 0.1.31 lower than
    // 0.1.31+build.1, so build metadata counts in this comparison.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto lower = shell::parse_semantic_version(ascending[i]);
        auto higher = shell::parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_EQ(shell::compare_versions(*lower, *higher), std::strong_ordering::less);
        EXPECT_EQ(shell::compare_versions(*higher, *lower), std::strong_ordering::greater);
        EXPECT_EQ(shell::compare_versions(*lower, *lower), std::strong_ordering::equal);
    }
}

}  // namespace
