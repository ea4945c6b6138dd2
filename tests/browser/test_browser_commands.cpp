// The in-app browser's commands through the real dispatcher on the headless
// shell: the tab and menu web views they make, move, hide and close, and the
// events their pages' navigations turn into.

#include "support/running_app.hpp"
#include "util/crypto.hpp"

#include <gtest/gtest.h>

using shell::Json;
using testing_support::RunningApp;

namespace {

class BrowserCommands : public ::testing::Test {
protected:
    shell::headless::ReplyOutcome send(std::string const& command, Json const& payload = Json::object()) {
        auto reply = running.platform().send(command, payload);
        if (!reply) throw std::runtime_error("no reply to " + command);
        return *reply;
    }

    void create(std::string const& id, std::string const& url,
                Json rect = {{"x", 6}, {"y", 80}, {"width", 500}, {"height", 400}}) {
        rect["id"] = id;
        rect["url"] = url;
        auto reply = send("browser_create_tab", rect);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
    }

    std::optional<shell::headless::WebviewRecord> view(std::string const& label) {
        return running.platform().webview(label);
    }

    // The views the browser made, besides the window's own page.
    std::vector<std::string> browser_views() {
        std::vector<std::string> labels;
        for (auto const& label : running.platform().webview_labels())
            if (label != "main") labels.push_back(label);
        return labels;
    }

    std::vector<Json> events(std::string const& name) {
        std::vector<Json> payloads;
        for (auto const& event : running.platform().emitted())
            if (event.event == name) payloads.push_back(event.payload);
        return payloads;
    }

    static Json rect(double x, double y, double width, double height) {
        return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
    }

    RunningApp running;
};

std::pair<double, double> size_of(shell::headless::WebviewRecord const& record) {
    return {record.spec.bounds.width, record.spec.bounds.height};
}

}  // namespace

TEST_F(BrowserCommands, CreatingATabMakesAnOutsideChildViewOfTheMainWindowOrNavigatesTheOneThere) {
    create("t1", "http://127.0.0.1:4000/sites/demo-1/");
    auto tab = view("zandrel-browser-t1");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->spec.window_label, "main");
    EXPECT_EQ(tab->spec.kind, shell::PageKind::outside);
    EXPECT_EQ(tab->spec.focus, shell::Focus::take);
    EXPECT_EQ(tab->spec.bounds.x, 6);
    EXPECT_EQ(tab->spec.bounds.y, 80);
    EXPECT_EQ(size_of(*tab), std::make_pair(500.0, 400.0));
    EXPECT_EQ(tab->history, (std::vector<std::string>{"http://127.0.0.1:4000/sites/demo-1/"}));

    create("t1", "https://harbour-bakery.example/", rect(0, 0, 10, 10));
    tab = view("zandrel-browser-t1");
    EXPECT_EQ(tab->history.back(), "https://harbour-bakery.example/");
    EXPECT_EQ(size_of(*tab), std::make_pair(500.0, 400.0)) << "an existing tab keeps its place";
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1"}));

    create("t2", "about:blank");
    EXPECT_EQ(events("browser:navigated"),
              (std::vector<Json>{{{"id", "t1"}, {"url", "http://127.0.0.1:4000/sites/demo-1/"}},
                                 {{"id", "t1"}, {"url", "https://harbour-bakery.example/"}},
                                 {{"id", "t2"}, {"url", "about:blank"}}}));
}

TEST_F(BrowserCommands, AddressesATabMayNotShowAreRefusedBeforeAnythingIsMade) {
    struct Case {
        std::string url;
        std::string message;
    };
    std::vector<Case> cases{
        {"three plain words", R"(invalid url "three plain words": relative URL without a base)"},
        {"https://", R"(invalid url "https://": empty host)"},
        {"file:///etc/passwd", R"(refused to open url with unexpected scheme: "file:///etc/passwd")"},
        {"javascript:alert(1)", R"x(refused to open url with unexpected scheme: "javascript:alert(1)")x"},
        {"zandrel://localhost/index.html",
         R"(refused to open url with unexpected scheme: "zandrel://localhost/index.html")"},
    };
    create("t1", "https://example.com/");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto created = send("browser_create_tab",
                            Json{{"id", "t9"}, {"url", c.url}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
        ASSERT_FALSE(created.ok);
        EXPECT_EQ(created.value, c.message);
        auto navigated = send("browser_navigate_tab", {{"id", "t1"}, {"url", c.url}});
        ASSERT_FALSE(navigated.ok);
        EXPECT_EQ(navigated.value, c.message);
    }
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1"}));
    EXPECT_EQ(view("zandrel-browser-t1")->history.size(), 1u);
}

TEST_F(BrowserCommands, ATabsOwnNavigationsAreReportedAndOnlyWebAddressesAreFollowed) {
    create("t1", "https://example.com/");
    auto& platform = running.platform();
    EXPECT_TRUE(platform.page_navigates("zandrel-browser-t1", "https://example.com/about"));
    EXPECT_TRUE(platform.page_navigates("zandrel-browser-t1", "about:srcdoc")) << "a frame of the page";
    for (auto url : {"file:///etc/passwd", "zandrel://localhost/index.html", "zandrel-tab-menu://select?id=t1"})
        EXPECT_FALSE(platform.page_navigates("zandrel-browser-t1", url)) << url;
    EXPECT_EQ(view("zandrel-browser-t1")->history,
              (std::vector<std::string>{"https://example.com/", "https://example.com/about", "about:srcdoc"}));
    auto navigated = events("browser:navigated");
    ASSERT_EQ(navigated.size(), 3u);
    EXPECT_EQ(navigated[1], (Json{{"id", "t1"}, {"url", "https://example.com/about"}}));
}

TEST_F(BrowserCommands, ActivatingATabHidesEveryOtherAndPlacesIt) {
    create("t1", "https://one.example/");
    create("t2", "https://two.example/", rect(10, 20, 300, 200));
    create("t3", "https://three.example/");
    auto shown = send("browser_activate_tab", Json{{"id", "t2"}, {"x", 6}, {"y", 90}, {"width", 390}, {"height", 600}});
    ASSERT_TRUE(shown.ok) << shown.value.dump();
    EXPECT_EQ(size_of(*view("zandrel-browser-t1")), std::make_pair(0.0, 0.0));
    EXPECT_EQ(view("zandrel-browser-t1")->spec.bounds.x, 6) << "a hidden tab keeps its position";
    EXPECT_EQ(size_of(*view("zandrel-browser-t3")), std::make_pair(0.0, 0.0));
    auto second = view("zandrel-browser-t2");
    EXPECT_EQ(second->spec.bounds.x, 6);
    EXPECT_EQ(second->spec.bounds.y, 90);
    EXPECT_EQ(size_of(*second), std::make_pair(390.0, 600.0));

    ASSERT_TRUE(send("browser_activate_tab", Json{{"id", "t7"}, {"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}}).ok);
    for (auto label : {"zandrel-browser-t1", "zandrel-browser-t2", "zandrel-browser-t3"})
        EXPECT_EQ(size_of(*view(label)), std::make_pair(0.0, 0.0)) << label << ": an unknown tab shows none";
    EXPECT_FALSE(view("zandrel-browser-t7"));
}

TEST_F(BrowserCommands, BackForwardAndReloadActOnTheTabAndNothingForAnUnknownOne) {
    create("t1", "https://example.com/");
    for (auto command : {"browser_back_tab", "browser_forward_tab", "browser_reload_tab"}) {
        EXPECT_TRUE(send(command, {{"id", "t1"}}).ok) << command;
        auto unknown = send(command, {{"id", "nobody"}});
        EXPECT_TRUE(unknown.ok) << command;
        EXPECT_TRUE(unknown.value.is_null());
    }
    auto tab = view("zandrel-browser-t1");
    EXPECT_EQ(tab->backs, 1);
    EXPECT_EQ(tab->forwards, 1);
    EXPECT_EQ(tab->reloads, 1);
    EXPECT_TRUE(send("browser_navigate_tab", {{"id", "nobody"}, {"url", "https://example.com/"}}).ok);
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1"}));
}

TEST_F(BrowserCommands, TheTabMenuIsAViewOfItsOwnWhoseChoicesBecomeEvents) {
    create("t1", "https://one.example/");
    Json items = Json::array({{{"id", "t1"}, {"title", "One"}, {"ordinal", 1}, {"active", true}},
                              {{"id", "t 2"}, {"title", "Two"}, {"ordinal", 2}, {"active", false}}});
    auto menu_at = [&](double width, double height) {
        auto payload = rect(120, 40, width, height);
        payload["items"] = items;
        return send("browser_show_tab_menu", payload);
    };
    ASSERT_TRUE(menu_at(256, 125).ok);
    auto menu = view("zandrel-browser-tab-menu-1");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->spec.focus, shell::Focus::leave);
    ASSERT_TRUE(menu->spec.background);
    EXPECT_EQ(menu->spec.background->red, 13);
    EXPECT_EQ(menu->spec.background->green, 17);
    EXPECT_EQ(menu->spec.background->blue, 23);
    EXPECT_TRUE(menu->spec.url.starts_with("data:text/html;charset=utf-8;base64,"));
    auto page = util::base64_decode(menu->spec.url.substr(std::string("data:text/html;charset=utf-8;base64,").size()));
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("data-id=\"t 2\""), std::string::npos);

    auto& platform = running.platform();
    EXPECT_FALSE(platform.page_navigates("zandrel-browser-tab-menu-1", "zandrel-tab-menu://select?id=t%202"));
    EXPECT_FALSE(platform.page_navigates("zandrel-browser-tab-menu-1", "zandrel-tab-menu://new"));
    EXPECT_TRUE(platform.page_navigates("zandrel-browser-tab-menu-1", "https://elsewhere.example/"));
    EXPECT_EQ(events("browser:tab-menu"),
              (std::vector<Json>{{{"action", "select"}, {"id", "t 2"}}, {{"action", "new"}, {"id", nullptr}}}));

    // An empty rectangle shows nothing and leaves the open menu as it is.
    ASSERT_TRUE(menu_at(0, 125).ok);
    ASSERT_TRUE(menu_at(256, -1).ok);
    EXPECT_TRUE(view("zandrel-browser-tab-menu-1"));

    ASSERT_TRUE(menu_at(256, 125).ok);
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1", "zandrel-browser-tab-menu-2"}));
    ASSERT_TRUE(send("browser_hide_tab_menu").ok);
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1"}));
    ASSERT_TRUE(menu_at(256, 125).ok);
    EXPECT_TRUE(view("zandrel-browser-tab-menu-3")) << "the counter never starts over";
}

TEST_F(BrowserCommands, ATabIdThatWouldNameTheMenuIsRefused) {
    Json items = Json::array({{{"id", "t1"}, {"title", "One"}, {"ordinal", 1}, {"active", true}}});
    auto payload = rect(120, 40, 256, 91);
    payload["items"] = items;
    ASSERT_TRUE(send("browser_show_tab_menu", payload).ok);
    ASSERT_TRUE(view("zandrel-browser-tab-menu-1"));
    for (auto const& [command, arguments] : std::vector<std::pair<std::string, Json>>{
             {"browser_create_tab",
              {{"id", "tab-menu-1"}, {"url", "https://a.example/"}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}},
             {"browser_activate_tab", {{"id", "tab-menu-1"}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}},
             {"browser_navigate_tab", {{"id", "tab-menu-1"}, {"url", "https://a.example/"}}},
             {"browser_close_tab", {{"id", "tab-menu-1"}}},
             {"browser_reload_tab", {{"id", "tab-menu-1"}}},
         }) {
        auto reply = send(command, arguments);
        ASSERT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.value, R"(invalid tab id: "tab-menu-1")") << command;
    }
    auto menu = view("zandrel-browser-tab-menu-1");
    ASSERT_TRUE(menu) << "the menu is untouched";
    EXPECT_EQ(size_of(*menu), std::make_pair(256.0, 91.0));
    EXPECT_EQ(menu->history.size(), 1u);
}

TEST_F(BrowserCommands, ClosingForgetsTabsAndClosingAllTakesTheMenuToo) {
    create("t1", "https://one.example/");
    create("t2", "https://two.example/");
    auto payload = rect(120, 40, 256, 125);
    payload["items"] = Json::array();
    ASSERT_TRUE(send("browser_show_tab_menu", payload).ok);

    ASSERT_TRUE(send("browser_close_tab", {{"id", "t1"}}).ok);
    ASSERT_TRUE(send("browser_close_tab", {{"id", "t1"}}).ok) << "a closed tab is no failure";
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t2", "zandrel-browser-tab-menu-1"}));
    // The closed tab is no longer listed, so activating another does not reach it.
    ASSERT_TRUE(send("browser_activate_tab", Json{{"id", "t2"}, {"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}}).ok);

    ASSERT_TRUE(send("browser_hide_all").ok);
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t2"}));
    EXPECT_EQ(size_of(*view("zandrel-browser-t2")), std::make_pair(0.0, 0.0));

    ASSERT_TRUE(send("browser_show_tab_menu", payload).ok);
    ASSERT_TRUE(send("browser_close_all").ok);
    EXPECT_EQ(browser_views(), std::vector<std::string>{});
    ASSERT_TRUE(send("browser_close_all").ok) << "nothing left to close is no failure";

    create("t1", "https://one.example/");
    EXPECT_EQ(browser_views(), (std::vector<std::string>{"zandrel-browser-t1"})) << "a new panel starts again";
}

TEST_F(BrowserCommands, ATabsPageCannotCallCommands) {
    create("t1", "http://127.0.0.1:4000/sites/demo-1/");
    auto reply = running.platform().send("build_list", Json::object(), "main", "zandrel-browser-t1",
                                         "http://127.0.0.1:4000/sites/demo-1/");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "Command build_list not allowed by ACL");
}
