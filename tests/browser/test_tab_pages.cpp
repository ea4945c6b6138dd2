// What tabs may show, and the tab menu's page and the actions it reports.

#include "browser/tab_menu.hpp"
#include "browser/tab_url.hpp"
#include "util/crypto.hpp"

#include <gtest/gtest.h>

namespace {

std::string page_of(std::string const& url) {
    std::string prefix = "data:text/html;charset=utf-8;base64,";
    EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 60);
    auto page = util::base64_decode(url.substr(prefix.size()));
    EXPECT_TRUE(page);
    return page.value_or("");
}

std::size_t count_of(std::string const& text, std::string const& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(TabUrls, AddressesParseAsABrowserReadsThem) {
    struct Case {
        std::string url;
        std::string problem;  // empty: it parses
    };
    std::vector<Case> cases{
        {"https://harbour-bakery.example/menu?day=1#top", ""},
        {"http://127.0.0.1:43121/sites/demo-1/", ""},
        {"https://café.example/", ""},
        {"https://[::1]:8080/", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"three plain words", "relative URL without a base"},
        {"/sites/demo-1/", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://exa mple.com/", "invalid domain character"},
        {"https://example.com:99999/", "invalid port number"},
        {"https://example.com:8o/", "invalid port number"},
        {"https://[::zz]/", "invalid IPv6 address"},
    };
    for (auto const& c : cases) {
        auto parsed = browser::parse_url(c.url);
        if (c.problem.empty()) {
            EXPECT_TRUE(parsed) << c.url << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed) << c.url;
            EXPECT_EQ(parsed.error(), "invalid url \"" + c.url + "\": " + c.problem);
        }
    }
}

TEST(TabUrls, TabsOpenWebPagesOnlyAndTheirFramesWhatWebPagesHold) {
    for (auto url : {"https://example.com/", "http://127.0.0.1:5000/sites/a/", "HTTPS://EXAMPLE.COM", "about:blank"})
        EXPECT_TRUE(browser::tab_may_open(url)) << url;
    for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<p>x</p>",
                     "zandrel://localhost/index.html", "about:config"}) {
        auto refused = browser::tab_may_open(url);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error(), "refused to open url with unexpected scheme: \"" + std::string(url) + "\"");
    }
    for (auto url : {"https://example.com/", "about:blank", "about:srcdoc", "data:text/html,x", "blob:https://a/b"})
        EXPECT_TRUE(browser::tab_may_navigate(url)) << url;
    for (auto url : {"file:///etc/passwd", "zandrel://localhost/index.html", "zandrel-tab-menu://new", "ftp://a/"})
        EXPECT_FALSE(browser::tab_may_navigate(url)) << url;
}

TEST(TabMenu, EscapesMarkupCharactersAndNothingElse) {
    EXPECT_EQ(browser::escape_html(R"(<b class="x">Tom & Jerry's</b> café)"),
              "&lt;b class=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/b&gt; café");
}

TEST(TabMenu, ThePageListsEachTabOnceWithItsTitleAndIdAsText) {
    auto url = browser::tab_menu_url(
        {{.id = "t1", .title = "Harbour Bakery", .ordinal = 1, .active = false},
         {.id = "t\"2<", .title = "<img src=x onerror=alert(1)> & 'co'", .ordinal = 2, .active = true}});
    ASSERT_TRUE(url) << url.error();
    auto page = page_of(*url);
    EXPECT_EQ(page.find("__ROWS__"), std::string::npos);
    EXPECT_EQ(count_of(page, "<div class=\"row"), 2u);
    EXPECT_EQ(count_of(page, "<div class=\"row active\""), 1u);
    EXPECT_NE(page.find("<span class=\"badge\">1</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"badge\">2</span>"), std::string::npos);
    auto title = std::string("&lt;img src=x onerror=alert(1)&gt; &amp; &#39;co&#39;");
    EXPECT_NE(page.find("<span class=\"title\" title=\"" + title + "\">" + title + "</span>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos) << "markup in a title stays text";
    EXPECT_EQ(count_of(page, "\"t&quot;2&lt;\""), 3u) << "the row, its select and its close button";
    EXPECT_EQ(count_of(page, "data-action=\"close\""), 2u);
    EXPECT_NE(page.find("data-action=\"new\""), std::string::npos);

    auto empty = browser::tab_menu_url({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(count_of(page_of(*empty), "<div class=\"row"), 0u);
}

TEST(TabMenu, NavigationsToItsSchemeAreReadAsActions) {
    struct Case {
        std::string url;
        std::optional<util::Json> action;
    };
    std::vector<Case> cases{
        {"zandrel-tab-menu://select?id=t1", util::Json{{"action", "select"}, {"id", "t1"}}},
        {"zandrel-tab-menu://close?id=t%222%3C", util::Json{{"action", "close"}, {"id", "t\"2<"}}},
        {"zandrel-tab-menu://preview?id=a+b&id=c", util::Json{{"action", "preview"}, {"id", "a b"}}},
        {"zandrel-tab-menu://new", util::Json{{"action", "new"}, {"id", nullptr}}},
        {"zandrel-tab-menu://dismiss/", util::Json{{"action", "dismiss"}, {"id", nullptr}}},
        {"zandrel-tab-menu:", util::Json{{"action", ""}, {"id", nullptr}}},
        {"https://example.com/?id=t1", std::nullopt},
        {"data:text/html,zandrel-tab-menu://new", std::nullopt},
    };
    for (auto const& c : cases) EXPECT_EQ(browser::tab_menu_action(c.url), c.action) << c.url;
}
