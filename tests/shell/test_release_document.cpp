#include "shell/release_document.hpp"
#include "shell/update_feed.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseDocument, ReadsBothFormsAndDropsLeadingVs) {
    auto with_platforms = shell::parse_release_document(R"({
        "version": "vv0.1.32", "notes": "Faster builds", "pub_date": "2025-03-01T10:00:00.5+01:00",
        "platforms": {"linux-x86_64": {"url": "https://feed/a.tar.gz", "signature": "c2ln"}}})");
    ASSERT_TRUE(with_platforms) << with_platforms.error();
    EXPECT_EQ(with_platforms->version_text, "0.1.32");
    EXPECT_EQ(with_platforms->version.patch, 32u);
    EXPECT_EQ(with_platforms->notes, "Faster builds");
    EXPECT_EQ(with_platforms->pub_date, "2025-03-01T10:00:00.5+01:00");
    ASSERT_TRUE(with_platforms->platforms);
    EXPECT_EQ(with_platforms->raw["notes"], "Faster builds");

    auto flat = shell::parse_release_document(R"({"version": "0.1.32", "url": "https://feed/b", "signature": "c2ln"})");
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_FALSE(flat->platforms);
    EXPECT_FALSE(flat->notes);
    EXPECT_FALSE(flat->pub_date);
    auto release = shell::pick_platform_release(*flat, shell::platform_keys());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->url, "https://feed/b");
}

TEST(ReleaseDocument, SaysWhichRuleADocumentBreaks) {
    struct Case {
        char const* body;
        char const* error_start;
    };
    Case const cases[] = {
        {R"({"url": "https://f/a", "signature": "s"})", "missing field `version`"},
        {R"({"version": null, "url": "https://f/a", "signature": "s"})", "missing field `version`"},
        {R"({"version": 32, "url": "https://f/a", "signature": "s"})", "invalid type for `version`: expected text"},
        {R"({"version": "0.1", "url": "https://f/a", "signature": "s"})", "invalid value for `version`: "},
        {R"({"version": "0.1.32", "pub_date": "1 March 2025", "url": "https://f/a", "signature": "s"})",
         "invalid value for `pub_date`"},
        {R"({"version": "0.1.32", "pub_date": "2025-02-30T10:00:00Z", "url": "https://f/a", "signature": "s"})",
         "invalid value for `pub_date`"},
        {R"({"version": "0.1.32", "signature": "s"})", "the `url` field was not set on the updater response"},
        {R"({"version": "0.1.32", "url": "https://f/a"})", "the `signature` field was not set on the updater response"},
        {R"({"version": "0.1.32", "platforms": {"linux-x86_64": {"url": "https://f/a"}}})",
         "missing field `signature` of platform `linux-x86_64`"},
        {R"({"version": "0.1.32", "platforms": []})", "invalid type for `platforms`: expected an object"},
        {R"({"version": "0.1.32", "version": "0.1.33", "url": "https://f/a", "signature": "s"})",
         "duplicate field `version`"},
        {R"(["0.1.32"])", "invalid type: expected a release object"},
        {"<html>not json</html>", "failed to parse JSON: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        auto parsed = shell::parse_release_document(c.body);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with(c.error_start)) << parsed.error();
    }
}

TEST(ReleaseDocument, PicksTheThreePartKeyBeforeTheTwoPartKey) {
    EXPECT_EQ(shell::platform_keys(), (std::vector<std::string>{"linux-x86_64-folder", "linux-x86_64"}));
    struct Case {
        char const* platforms;
        char const* url;  // empty: none matches
    };
    Case const cases[] = {
        {R"({"linux-x86_64": {"url": "two", "signature": "s"}, "linux-x86_64-folder": {"url": "three", "signature": "s"}})",
         "three"},
        {R"({"darwin-aarch64": {"url": "mac", "signature": "s"}, "linux-x86_64": {"url": "two", "signature": "s"}})",
         "two"},
        {R"({"darwin-aarch64-app": {"url": "mac", "signature": "s"}})", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.platforms);
        auto document =
            shell::parse_release_document(std::string(R"({"version": "0.1.32", "platforms": )") + c.platforms + "}");
        ASSERT_TRUE(document) << document.error();
        auto release = shell::pick_platform_release(*document, shell::platform_keys());
        if (*c.url) {
            ASSERT_TRUE(release) << release.error();
            EXPECT_EQ(release->url, c.url);
        } else {
            ASSERT_FALSE(release);
            EXPECT_EQ(
                release.error(),
                "None of the platform keys \"linux-x86_64-folder\", \"linux-x86_64\" was found in the `platforms` "
                "object {\"darwin-aarch64-app\":{\"url\":\"mac\",\"signature\":\"s\"}}");
        }
    }
}

TEST(ReleaseDocument, KnowsRfc3339DateTimes) {
    for (auto good : {"2025-03-01T10:00:00Z", "2024-02-29t23:59:60z", "2025-03-01T10:00:00.123456-05:30"})
        EXPECT_TRUE(shell::is_rfc3339_date_time(good)) << good;
    for (auto bad :
         {"2025-03-01", "2025-03-01T10:00:00", "2025-13-01T10:00:00Z", "2023-02-29T10:00:00Z", "2025-03-01 10:00:00Z",
          "2025-03-01T24:00:00Z", "2025-03-01T10:00:00.Z", "2025-03-01T10:00:00+0100", "2025-03-01T10:00:00Zjunk"})
        EXPECT_FALSE(shell::is_rfc3339_date_time(bad)) << bad;
}

TEST(UpdateFeed, FillsThePlaceholdersOfAnEndpoint) {
    EXPECT_EQ(shell::fill_endpoint("https://f/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}", "0.1.31"),
              "https://f/linux/x86_64/0.1.31?kind=folder");
    EXPECT_EQ(
        shell::fill_endpoint("https://f/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D", "0.1.31"),
        "https://f/linux-x86_64/0.1.31");
    EXPECT_EQ(shell::fill_endpoint("https://updates.zandrel.app/latest.json", "0.1.31"),
              "https://updates.zandrel.app/latest.json");
}

}  // namespace
