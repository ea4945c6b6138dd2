#include <gtest/gtest.h>

#include "util/json.hpp"

TEST(Json, ParseKeepsKeyOrderAndReportsErrors) {
    auto parsed = util::parse_json(R"({"b": 1, "a": [true, null], "c": "x"})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    std::vector<std::string> keys;
    for (auto const& item : parsed->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(util::dump_compact(*parsed), R"({"b":1,"a":[true,null],"c":"x"})");

    for (std::string bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "[1] trailing"}) {
        auto failed = util::parse_json(bad);
        ASSERT_FALSE(failed.has_value()) << bad;
        EXPECT_TRUE(failed.error().starts_with("failed to parse JSON: ")) << failed.error();
    }
}

TEST(Json, DumpPrettyEndsWithOneNewlineAndReplacesInvalidUtf8) {
    EXPECT_EQ(util::dump_pretty(util::Json::object()), "{}\n");
    EXPECT_EQ(util::dump_pretty(util::Json{{"k", util::Json::array({1, 2})}}), "{\n  \"k\": [\n    1,\n    2\n  ]\n}\n");
    EXPECT_EQ(util::dump_compact(util::Json("bad\xff")), "\"bad\xEF\xBF\xBD\"");
    EXPECT_EQ(util::dump_pretty(util::Json("\xc3\xa9")), "\"\xc3\xa9\"\n");  // UTF-8 stays as it is
}
