/*
 * Checks which commands a page may run and which emitted events reach it. The first two tests look
 * at the grant table and the glob matcher alone; the others each start a RunningApp and send
 * commands as if from a given window, webview and page address. The event tests subscribe with a
 * listen command, emit through the app, then run sync before they read the deliveries, so that the
 * main loop has dealt with the events. Each test has its own app, so subscriptions do not carry
 * over.
 */
#include "app/capability.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using shell::Json;
using testing_support::RunningApp;

namespace {

// The address that counts as the application's own page in the table below; the scheme and the
// whole host have to match, as the look-alike row shows.
constexpr char app_page[] = "zandrel://localhost/index.html";

// One request and the reply it must get. A payload left as {} is null and is sent as an empty
// object.
struct AdmissionCase {
    std::string command;
    Json payload;
    std::string window;
    std::string webview;
    std::string page;
    bool ok;
    Json expected;  // the answer, or the failure text
};

}  // namespace

// Pins the size of the grant table: granting or withdrawing a platform command means changing the
// number here as well as the table.
TEST(Capability, GrantsTheHundredAndThreePlatformCommandsToTheMainWindowOnly) {
    auto authority = app::build_authority();
    ASSERT_TRUE(authority.has_value());
    EXPECT_EQ(authority->granted.size(), 103u);
    for (auto const& [name, grants] : authority->granted) {
        // Asserted rather than expected, because the lines below index the first grant.
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_EQ(grants[0].windows.size(), 1u);
        EXPECT_TRUE(grants[0].windows[0].matches("main"));
        // A longer name with the same start must not match, which shows that the window pattern is
        // exact and not a prefix.
        EXPECT_FALSE(grants[0].windows[0].matches("main2"));
        // The grant is tied to local pages, which is why remote pages are refused platform
        // commands even inside the main window.
        EXPECT_EQ(grants[0].context.kind, shell::Origin::Kind::local);
    }
    EXPECT_TRUE(authority->refused.empty());
    EXPECT_FALSE(authority->own_permissions);
}

// The pattern must cover the whole text, so "main" does not match "main-2", and a star may stand
// for nothing, so "tel:*" matches "tel:". The pieces between stars must come in order: in
// "xxbxxaxx" the only "b" stands before the "a", so "*a*b*" fails.
TEST(Glob, MatchesStarsAcrossSlashesAndIsCaseSensitive) {
    struct Case {
        std::string pattern, text;
        bool matches;
    };
    std::vector<Case> cases = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main-2", false},
        {"https://*", "https://a/b?c#d", true},
        {"https://*", "HTTPS://a", false},
        {"tel:*", "tel:", true},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"a*", "b", false},
    };
    for (auto const& c : cases) {
        auto glob = shell::Glob::parse(c.pattern);
        ASSERT_TRUE(glob.has_value());
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
    }
    // An empty pattern is refused when parsed instead of becoming a glob that matches only empty
    // text.
    EXPECT_FALSE(shell::Glob::parse("").has_value());
}

TEST(Admission, DecidesPlatformAndOwnCommandsByWindowAndOrigin) {
    ::setenv("ZANDREL_OPENER", "/bin/true", 1);
    // The variable is set before the app starts and unset at the end, so that later tests in this
    // process do not inherit it.
    RunningApp running;
    // Refusals come in two kinds. "not allowed by ACL" means that the command itself was not
    // admitted for that window and page; "Not allowed to open url" means that the command was
    // admitted but its argument fell outside the opener's scope. The texts are compared exactly,
    // so rewording a message breaks these rows.
    std::vector<AdmissionCase> cases = {
        {"plugin:app|version", {}, "main", "main", app_page, true, "0.1.31"},
        {"plugin:app|name", {}, "main", "main", app_page, true, "Zandrel"},
        {"plugin:app|identifier", {}, "main", "main", app_page, true, "app.zandrel.desktop"},
        {"plugin:dialog|save", {}, "main", "main", app_page, false, "Command plugin:dialog|save not allowed by ACL"},
        {"plugin:opener|open_path",
         {{"path", "/tmp"}},
         "main",
         "main",
         app_page,
         false,
         "Command plugin:opener|open_path not allowed by ACL"},
        {"plugin:window|close", {}, "main", "main", app_page, false, "Command plugin:window|close not allowed by ACL"},
        {"plugin:window|minimize",
         {},
         "main",
         "main",
         app_page,
         false,
         "Command plugin:window|minimize not allowed by ACL"},
        {"plugin:window|start_dragging", {}, "main", "main", app_page, true, nullptr},
        {"plugin:window|internal_toggle_maximize", {}, "main", "main", app_page, true, nullptr},
        // A tab's page is remote: neither own nor platform commands run there.
        {"build_list",
         {},
         "main",
         "zandrel-browser-1",
         "https://example.test/",
         false,
         "Command build_list not allowed by ACL"},
        {"build_list",
         {},
         "main",
         "zandrel-browser-2",
         "http://127.0.0.1:4321/sites/bakery/",
         false,
         "Command build_list not allowed by ACL"},
        {"plugin:app|version",
         {},
         "main",
         "zandrel-browser-1",
         "https://example.test/",
         false,
         "Command plugin:app|version not allowed by ACL"},
        // A look-alike of the application's own address is still remote.
        {"build_list",
         {},
         "main",
         "main",
         "zandrel://localhost.evil.test/",
         false,
         "Command build_list not allowed by ACL"},
        // Another window gets no platform command, while its own pages still run own commands.
        {"plugin:app|version", {}, "other", "other", app_page, false, "Command plugin:app|version not allowed by ACL"},
        {"build_list", {}, "other", "other", app_page, true, Json::array()},
        // The opener's scope.
        {"plugin:opener|open_url", {{"url", "mailto:someone@example.test"}}, "main", "main", app_page, true, nullptr},
        {"plugin:opener|open_url", {{"url", "tel:+441234"}}, "main", "main", app_page, true, nullptr},
        {"plugin:opener|open_url", {{"url", "http://a.test/x/y?q=1#f"}}, "main", "main", app_page, true, nullptr},
        {"plugin:opener|open_url", {{"url", "https://a.test"}}, "main", "main", app_page, true, nullptr},
        {"plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         "main",
         "main",
         app_page,
         false,
         "Not allowed to open url file:///etc/passwd"},
        {"plugin:opener|open_url",
         {{"url", "ftp://a.test/"}},
         "main",
         "main",
         app_page,
         false,
         "Not allowed to open url ftp://a.test/"},
        {"plugin:opener|open_url",
         {{"url", "HTTPS://A.TEST/"}},
         "main",
         "main",
         app_page,
         false,
         "Not allowed to open url HTTPS://A.TEST/"},
        {"plugin:opener|open_url",
         {{"url", "https://a.test"}, {"with", "firefox"}},
         "main",
         "main",
         app_page,
         false,
         "Not allowed to open url https://a.test with firefox"},
        {"plugin:opener|reveal_item_in_dir", {{"path", "/tmp/some/file.txt"}}, "main", "main", app_page, true, nullptr},
    };
    for (auto const& c : cases) {
        // Names the row in any failure below, since the rows share the same assertions.
        SCOPED_TRACE(c.command + " from " + c.window + "/" + c.webview + " at " + c.page);
        auto reply = running.platform().send(c.command, c.payload.is_null() ? Json::object() : c.payload, c.window,
                                             c.webview, c.page);
        // A refused command still produces a reply, with ok false and the reason as its value. A
        // missing reply is a different failure and ends the test at this row.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->ok, c.ok) << reply->value.dump();
        EXPECT_EQ(reply->value, c.expected);
    }
    ::unsetenv("ZANDREL_OPENER");
}

TEST(Admission, DeliversEmittedEventsToListeningPagesOnly) {
    RunningApp running;
    auto listened = running.platform().send("plugin:event|listen", {{"event", "build:status"}, {"handler", 1}});
    ASSERT_TRUE(listened && listened->ok);
    // The answer to listen is the subscription's id; the delivery repeats it, and unlisten needs
    // it to end this subscription.
    auto id = listened->value;
    running.app().emit("build:status", Json{{"id", "job-1"}});
    // Nobody listens for this event, so it must show up among the emitted ones but not among the
    // deliveries.
    running.app().emit("build:log", Json{{"line", "x"}});
    // The empty task serves as a barrier: once the main loop has run it, the events emitted before
    // are expected to be delivered.
    running.platform().sync([] {});

    auto deliveries = running.platform().deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].webview, "main");
    EXPECT_EQ(deliveries[0].message, (Json{{"event", "build:status"}, {"id", id}, {"payload", {{"id", "job-1"}}}}));
    // Both events count as emitted, with or without a listener.
    EXPECT_EQ(running.platform().emitted().size(), 2u);

    auto unlistened = running.platform().send("plugin:event|unlisten", {{"event", "build:status"}, {"eventId", id}});
    ASSERT_TRUE(unlistened && unlistened->ok);
    running.app().emit("build:status", Json{{"id", "job-2"}});
    running.platform().sync([] {});
    // Still the one delivery from before; the event with "job-2" must add none after unlisten.
    EXPECT_EQ(running.platform().deliveries().size(), 1u);
}

TEST(Admission, EventsEmittedBeforeTheLoopGetsToThemReachAPageInOneCallInOrder) {
    RunningApp running;
    auto listened = running.platform().send("plugin:event|listen", {{"event", "build:log"}, {"handler", 1}});
    ASSERT_TRUE(listened && listened->ok);
    // Taken after the subscription, so the check at the end counts only the calls made for the
    // events below.
    auto before = running.platform().delivery_calls();
    // Emitted from one task of the main loop: the loop gets to none of them before the last.
    running.platform().sync([&] {
        // The numbers are sent as text, and the comparison below turns them into text too.
        for (int n = 0; n < 500; ++n) running.app().emit("build:log", Json{{"line", std::to_string(n)}});
    });
    // The first sync ends with the task that emits; a second round gives the loop its turn to
    // deliver what was gathered.
    running.platform().sync([] {});

    auto deliveries = running.platform().deliveries();
    // Asserted, because the loop below indexes up to 499.
    ASSERT_EQ(deliveries.size(), 500u);
    for (int n = 0; n < 500; ++n) EXPECT_EQ(deliveries[n].message["payload"]["line"], std::to_string(n));
    // Five hundred deliveries in one call: the events were passed on as a batch, not one call
    // each.
    EXPECT_EQ(running.platform().delivery_calls() - before, 1u);
}

// A subscription belongs to the loaded page and not to the webview's name: "main" is still called
// "main" after the reload, yet the earlier listen must no longer count.
TEST(Admission, ForgetsAPagesSubscriptionsWhenItReloads) {
    RunningApp running;
    auto listened = running.platform().send("plugin:event|listen", {{"event", "build:log"}, {"handler", 1}});
    ASSERT_TRUE(listened && listened->ok);
    running.platform().reload_page("main");
    running.app().emit("build:log", Json{{"line", "after the reload"}});
    // Without this barrier the list could be empty merely because the loop had not reached the
    // event yet, and the check would prove nothing.
    running.platform().sync([] {});
    EXPECT_TRUE(running.platform().deliveries().empty()) << "the reloaded page never subscribed";
}
