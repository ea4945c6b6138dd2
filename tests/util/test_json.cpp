/*
 * Checks the JSON helpers for parsing, for compact and indented output, and for a stricter parse
 * that refuses repeated keys. Expected outputs are compared byte for byte, because key order and
 * line ends are part of what is promised.
 */
#include <gtest/gtest.h>

#include "util/json.hpp"

TEST(Json, ParseKeepsKeyOrderAndReportsErrors) {
    auto parsed = util::parse_json(R"({"b": 1, "a": [true, null], "c": "x"})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    std::vector<std::string> keys;
    for (auto const& item : parsed->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(util::dump_compact(*parsed), R"({"b":1,"a":[true,null],"c":"x"})");

    // Bad input includes the empty text and a valid value followed by more text, so the parser
    // must consume everything.
    for (std::string bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "[1] trailing"}) {
        auto failed = util::parse_json(bad);
        ASSERT_FALSE(failed.has_value()) << bad;
        EXPECT_TRUE(failed.error().starts_with("failed to parse JSON: ")) << failed.error();
    }
}

TEST(Json, DumpPrettyEndsWithOneNewlineAndReplacesInvalidUtf8) {
    EXPECT_EQ(util::dump_pretty(util::Json::object()), "{}\n");
    EXPECT_EQ(util::dump_pretty(util::Json{{"k", util::Json::array({1, 2})}}),
              "{\n  \"k\": [\n    1,\n    2\n  ]\n}\n");
    // The byte 0xFF cannot occur in UTF-8. It is written as the three-byte replacement character,
    // where strict output would fail.
    EXPECT_EQ(util::dump_compact(util::Json("bad\xff")), "\"bad\xEF\xBF\xBD\"");
    EXPECT_EQ(util::dump_pretty(util::Json("\xc3\xa9")), "\"\xc3\xa9\"\n");  // UTF-8 stays as it is
}

TEST(Json, UniqueKeyParseRefusesAKeyGivenTwiceInAnyObject) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    // A key may recur at another depth or in a sibling object. In the last case the repeat comes
    // after an inner object has closed, so the outer object's keys must still be remembered.
    for (auto const& [text, error] : std::vector<Case>{
             {R"({"a": 1, "b": {"a": 2}})", ""},
             {R"([{"a": 1}, {"a": 2}])", ""},
             {R"({"a": 1, "a": 2})", "duplicate field `a`"},
             {R"([{"id": "x", "n": {"k": 1, "k": 2}}])", "duplicate field `k`"},
             {R"({"a": {"x": 1}, "a": 2})", "duplicate field `a`"},
         }) {
        auto parsed = util::parse_json_unique_keys(text);
        if (error.empty())
            EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
        else
            EXPECT_EQ(parsed ? std::string() : parsed.error(), error) << text;
    }
    // Broken syntax keeps the ordinary parse error, distinct from the duplicate message.
    EXPECT_TRUE(util::parse_json_unique_keys("{").error().starts_with("failed to parse JSON: "));
}
