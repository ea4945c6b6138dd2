#include <gtest/gtest.h>

#include "util/url.hpp"

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(util::percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(util::percent_encode("a b+c/d?e=f&g#h%"), "a%20b%2Bc%2Fd%3Fe%3Df%26g%23h%25");
    EXPECT_EQ(util::percent_encode("caf\xc3\xa9"), "caf%C3%A9");
    EXPECT_EQ(util::percent_encode(std::string("\0\xff", 2)), "%00%FF");
}

TEST(FormEncode, FollowsTheFormRulesWithEitherSpace) {
    EXPECT_EQ(util::form_encode_component("a b*-._~!"), "a+b*-._%7E%21");
    EXPECT_EQ(util::form_encode_component("a b", util::SpaceEncoding::percent), "a%20b");
    EXPECT_EQ(util::form_encode_component("1+1=2&"), "1%2B1%3D2%26");
    util::QueryPairs const pairs = {{"grant_type", "authorization_code"}, {"code", "a b/c"}, {"empty", ""}, {"z", "1"}};
    EXPECT_EQ(util::form_encode(pairs), "grant_type=authorization_code&code=a+b%2Fc&empty=&z=1");
    EXPECT_EQ(util::form_encode(pairs, util::SpaceEncoding::percent),
              "grant_type=authorization_code&code=a%20b%2Fc&empty=&z=1");
    EXPECT_EQ(util::form_encode({}), "");
}

TEST(PercentDecode, DecodesAndRejectsBrokenSequences) {
    EXPECT_EQ(util::percent_decode("a%20b%2bc+d").value(), "a b+c+d");
    EXPECT_EQ(util::percent_decode("a%20b+d", util::PlusSign::space).value(), "a b d");
    EXPECT_EQ(util::percent_decode("%00%ff").value(), std::string("\0\xff", 2));
    for (std::string bad : {"%", "%4", "a%zz", "%g0", "end%2"}) {
        auto decoded = util::percent_decode(bad);
        ASSERT_FALSE(decoded.has_value()) << bad;
        EXPECT_TRUE(decoded.error().starts_with("failed to decode URL text: invalid percent sequence at position "));
    }
}

TEST(ParseForm, SplitsPairsAndDecodes) {
    auto pairs = util::parse_form("code=abc%2F1&state=x+y&&flag&empty=&a=1=2");
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(*pairs,
              (util::QueryPairs{{"code", "abc/1"}, {"state", "x y"}, {"flag", ""}, {"empty", ""}, {"a", "1=2"}}));
    EXPECT_FALSE(util::parse_form("code=%zz").has_value());
    EXPECT_TRUE(util::parse_form("").value().empty());
}

TEST(AppendQuery, AddsPairsInOrderBeforeTheFragment) {
    util::QueryPairs const pairs = {{"b", "2 3"}, {"a", "1"}};
    struct Case {
        std::string url;
        std::string expected;
    };
    Case const cases[] = {
        {"https://id.test/authorize", "https://id.test/authorize?b=2%203&a=1"},
        {"https://id.test/authorize?x=0", "https://id.test/authorize?x=0&b=2%203&a=1"},
        {"https://id.test/authorize?", "https://id.test/authorize?b=2%203&a=1"},
        {"https://id.test/p?x=0&", "https://id.test/p?x=0&b=2%203&a=1"},
        {"https://id.test/p#frag", "https://id.test/p?b=2%203&a=1#frag"},
        {"https://id.test/p?x#frag?y", "https://id.test/p?x&b=2%203&a=1#frag?y"},
    };
    for (auto const& c : cases) EXPECT_EQ(util::append_query(c.url, pairs), c.expected);
    EXPECT_EQ(util::append_query("https://id.test/p", {}), "https://id.test/p");
}

TEST(Loopback, RecognisesOnlyLoopbackHosts) {
    for (std::string host : {"localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.255.255.254", "127.1.2.3", "::1",
                             "[::1]", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(util::is_loopback_host(host)) << host;
    }
    for (std::string host :
         {"", "128.0.0.1", "126.255.255.255", "127.0.0.1.example.test", "localhost.example.test", "example.test",
          "0.0.0.0", "::", "::2", "::ffff:10.0.0.1", "1.127.0.0", "10.0.0.1", "mylocalhost", "127.0.0.01"}) {
        EXPECT_FALSE(util::is_loopback_host(host)) << host;
    }
}

TEST(Url, ParsesItsParts) {
    auto url = util::Url::parse("HTTPS://User:pw@Example.TEST:8443/a/B%20c?x=1&y=2#Top");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->userinfo, "User:pw");
    EXPECT_EQ(url->host, "example.test");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/B%20c");
    EXPECT_EQ(url->query, "x=1&y=2");
    EXPECT_EQ(url->fragment, "Top");
    EXPECT_TRUE(url->is_https());
    EXPECT_FALSE(url->host_is_loopback());
    EXPECT_EQ(url->to_string(), "https://User:pw@example.test:8443/a/B%20c?x=1&y=2#Top");

    struct Case {
        std::string text;
        std::string host;
        std::uint16_t port;
        std::string path;
        bool loopback;
    };
    Case const cases[] = {
        {"http://127.0.0.1:5173", "127.0.0.1", 5173, "", true},
        {"http://localhost/callback?code=1", "localhost", 80, "/callback", true},
        {"http://[::1]:8080/x", "::1", 8080, "/x", true},
        {"https://[2001:DB8::1]/", "2001:db8::1", 443, "/", false},
        {"https://localhost@evil.test/", "evil.test", 443, "/", false},
        {"http://127.0.0.1.evil.test/", "127.0.0.1.evil.test", 80, "/", false},
        {"https://example.test:/p", "example.test", 443, "/p", false},
    };
    for (auto const& c : cases) {
        auto parsed = util::Url::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port_or_default(), c.port) << c.text;
        EXPECT_EQ(parsed->path, c.path) << c.text;
        EXPECT_EQ(parsed->host_is_loopback(), c.loopback) << c.text;
    }
    EXPECT_EQ(util::Url::parse("http://[::1]:8080/x").value().to_string(), "http://[::1]:8080/x");
    auto opaque = util::Url::parse("mailto:someone@example.test");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_FALSE(opaque->has_authority);
    EXPECT_EQ(opaque->path, "someone@example.test");
}

TEST(Url, RejectsMalformedUrlsWithAReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    Case const cases[] = {
        {"", "empty"},
        {"example.test/path", "no scheme"},
        {"://x", "no scheme"},
        {"1http://x", "no scheme"},
        {"ht tp://x", "spaces, control characters and non-ASCII bytes must be percent-encoded"},
        {"http://x/\xc3\xa9", "spaces, control characters and non-ASCII bytes must be percent-encoded"},
        {"http://x/\n", "spaces, control characters and non-ASCII bytes must be percent-encoded"},
        {"h_p://x", "invalid scheme"},
        {"http:///path", "no host"},
        {"https://", "no host"},
        {"http://x:99999/", "port out of range"},
        {"http://x:80a/", "invalid port"},
        {"http://x:123456/", "invalid port"},
        {"http://[::1/", "unclosed IPv6 address"},
        {"http://[::g]/", "invalid IPv6 address"},
        {"http://[::1]x/", "unexpected text after IPv6 address"},
        {"http://ex{ample}.test/", "invalid character in host"},
    };
    for (auto const& c : cases) {
        auto parsed = util::Url::parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), "invalid URL \"" + c.text + "\": " + c.reason);
    }
}
