/*
 * Checks how a call, given as a command name and JSON text, finds its command, how its arguments
 * are read and in what order answers come back. Tests on the fixture send raw text to a running
 * application and judge the reply; the others inspect the command table or build CommandArgs
 * straight from parsed JSON. A refused call answers with a bare string, whose first words tell
 * whether it stopped at the name or arguments or got as far as the command's own work. The last
 * test puts a script in the opener's place through the environment and holds it back with a file,
 * so that order can be seen without relying on timing.
 */
#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

using shell::Json;
using testing_support::RunningApp;

namespace {

struct CallCase {
    std::string command;
    std::string payload;  // JSON text as the page sends it
    // True means that the name matched and the arguments were read, not that the command succeeds:
    // it may still fail with a message of its own.
    bool reaches_worker;
    // Left empty where the text does not matter, since an empty string is found in any message.
    std::string message_part;  // part of the failure text
};

class DispatcherTest : public ::testing::Test {
protected:
    RunningApp running;

    // The payload goes out as text, not as a parsed value, so that broken JSON can be sent too.
    // ASSERT cannot be used in a function that returns a value; a missing answer is therefore
    // noted with EXPECT, and a default reply lets the caller go on.
    shell::headless::ReplyOutcome call(std::string const& command, std::string const& payload) {
        auto outcome = running.platform().send_raw(command, payload, "main", "main", "zandrel://localhost/index.html");
        EXPECT_TRUE(outcome.has_value()) << command << " got no answer";
        return outcome.value_or(shell::headless::ReplyOutcome{});
    }
};

}  // namespace

TEST(CommandTable, HoldsTheFortyNineCommandsOnceEachWithTheirModes) {
    auto table = app::command_table();
    ASSERT_EQ(table.size(), 49u);
    // A set drops repeats, so 49 names from 49 entries means that no name occurs twice.
    std::set<std::string_view> names;
    std::size_t sync = 0;
    std::vector<std::string_view> blocking;
    std::vector<std::string_view> opening;
    for (auto const& command : table) {
        names.insert(command.name);
        if (command.mode == app::CommandMode::sync) ++sync;
        if (command.mode == app::CommandMode::blocking) blocking.push_back(command.name);
        if (command.mode == app::CommandMode::opening) opening.push_back(command.name);
    }
    EXPECT_EQ(names.size(), 49u);
    // 23 answer as synchronous commands; data engine runs and tool installs do so
    // without waiting their turn, and those that wait for the opener in a line of their own.
    EXPECT_EQ(sync, 17u);
    // These lists are compared in table order, so moving an entry can fail the test as well as
    // adding one. With the 17 above, the 2 here and the 4 below make up the 23.
    EXPECT_EQ(blocking, (std::vector<std::string_view>{"tool_install", "engine"}));
    EXPECT_EQ(opening, (std::vector<std::string_view>{"open_external", "open_full_disk_access_settings", "open_demo",
                                                      "auth_reopen_sign_in"}));
}

TEST_F(DispatcherTest, MatchesNamesExactlyAndReadsArgumentsByKind) {
    // Any answer of the worker shows the arguments were read; an invalid-args
    // or not-found reply shows the call stopped before the worker.
    std::vector<CallCase> cases = {
        {"engine", R"({"args":["stats"]})", true, ""},
        {"Engine", R"({"args":["stats"]})", false, "command Engine not found"},
        {"engine ", R"({"args":["stats"]})", false, "command engine  not found"},
        {"engines", R"({"args":["stats"]})", false, "command engines not found"},
        {"build_set_concurrency", R"({"value":3})", true, ""},
        {"build_set_concurrency", R"({"value":0})", true, ""},
        {"build_set_concurrency", R"({"value":18446744073709551615})", true, ""},
        {"build_set_concurrency", R"({"value":18446744073709551616})", false, "invalid args `value`"},
        {"build_set_concurrency", R"({"value":3.0})", false,
         "invalid args `value` for command `build_set_concurrency`"},
        {"build_set_concurrency", R"({"value":1e1})", false, "invalid args `value`"},
        {"build_set_concurrency", R"({"value":-1})", false, "invalid args `value`"},
        {"build_set_concurrency", R"({"value":null})", false, "missing required key value"},
        {"build_set_concurrency", R"({"value":"3"})", false, "invalid args `value`"},
        {"build_set_concurrency", R"({})", false, "missing required key value"},
        {"browser_create_tab", R"({"id":"t","url":"https://a.test","x":10,"y":0,"width":1,"height":1})", true, ""},
        {"browser_create_tab", R"({"id":"t","url":"https://a.test","x":10.5,"y":0,"width":1,"height":1})", true, ""},
        {"browser_create_tab", R"({"id":"t","url":"https://a.test","x":"10","y":0,"width":1,"height":1})", false,
         "invalid args `x`"},
        {"builders_preflight", R"({"provider":null})", true, ""},
        {"builders_preflight", R"({})", true, ""},
        {"builders_preflight", R"({"provider":7})", false, "invalid args `provider`"},
        {"build_start", R"({"requests":[],"provider":"claude","reasoning":"high","designTier":"pro"})", true, ""},
        {"build_start", R"({"requests":[["p1","Bakery"]],"provider":"claude","reasoning":"high","designTier":"pro"})",
         true, ""},
        {"build_start", R"({"requests":[["p1"]],"provider":"claude","reasoning":"high","designTier":"pro"})", false,
         "invalid length 1"},
        {"build_start",
         R"({"requests":[{"prospectId":"p1"}],"provider":"claude","reasoning":"high","designTier":"pro"})", false,
         "missing field `prospectName`"},
        {"build_start",
         R"({"requests":[{"prospectId":1,"prospectName":"B"}],"provider":"claude","reasoning":"high","designTier":"pro"})",
         false, "field `prospectId`"},
        {"build_start",
         R"({"requests":[{},{"prospectId":"p2","prospectName":"B"}],"provider":"c","reasoning":"r","designTier":"d"})",
         false, "missing field `prospectId`"},
        {"browser_show_tab_menu",
         R"({"x":0,"y":0,"width":1,"height":1,"items":[{"id":"a","title":"A","ordinal":1,"active":true,"url":"x"}]})",
         true, ""},
        {"browser_show_tab_menu", R"({"x":0,"y":0,"width":1,"height":1,"items":[["a","A",2,false]]})", true, ""},
        {"browser_show_tab_menu",
         R"({"x":0,"y":0,"width":1,"height":1,"items":[{"id":"a","title":"A","ordinal":1.5,"active":true}]})", false,
         "field `ordinal`"},
        {"browser_show_tab_menu", R"({"x":0,"y":0,"width":1,"height":1,"items":[{"id":"a","title":"A","ordinal":1}]})",
         false, "missing field `active`"},
        {"set_provider_key", R"({})", false, "invalid args `provider`"},
        {"build_list", R"("anything")", true, ""},
        {"build_list", R"(not json at all)", true, ""},
        {"tool_install", R"(not json at all)", false, "invalid args `name`"},
        {"auth_token", R"({})", true, ""},
        {"browser_hide_all", R"({})", true, ""},
    };
    // The number rows mark the edges of an unsigned 64-bit value: 18446744073709551615 is read,
    // and one more is refused. 3.0 and 1e1 are refused although their values are whole, because
    // they are not written as integers. A null counts as missing for the required `value` but is
    // accepted for the optional `provider`. A list may stand for an object when its items come in
    // field order, as in ["p1","Bakery"], but not when it is too short.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload);
        auto reply = call(c.command, c.payload);
        // A success has no message to look at. A success in a row that should have been stopped is
        // not skipped here and fails at the next line.
        if (c.reaches_worker && reply.ok) continue;
        ASSERT_FALSE(reply.ok);
        ASSERT_TRUE(reply.value.is_string()) << "failures are bare strings: " << reply.value.dump();
        auto message = reply.value.get<std::string>();
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        // The opening words give the stage away. "command Engine not found" starts with "command
        // ", so the call was stopped and reaches_worker must be false; a failure from the command
        // itself must start with neither prefix.
        bool stopped_before_worker = message.starts_with("invalid args") || message.starts_with("command ");
        EXPECT_EQ(!stopped_before_worker, c.reaches_worker) << message;
    }
}

TEST_F(DispatcherTest, AnswersAppPathsAsAnObjectWithItsKeysInOrder) {
    auto reply = call("app_paths", "{}");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    std::vector<std::string> keys;
    // The keys are gathered in the order the object yields them, so a change of order fails the
    // comparison just as a missing key does.
    for (auto const& [key, value] : reply.value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"buildSettings", "dbPath", "repoRoot", "sitesDir"}));
}

// The result has two layers: the outer one tells whether reading succeeded, the inner one whether
// there was a text. An absent key, a null and a payload that is not an object all read well and
// give no text, while "" stays a text of length zero.
TEST(CommandArgs, TellsAbsentNullAndEmptyOptionalTextApart) {
    struct Case {
        std::string payload;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases = {{R"({})", std::nullopt},
                               {R"({"staticPath":null})", std::nullopt},
                               {R"({"staticPath":""})", std::string()},
                               {R"({"staticPath":"/sites/a"})", std::string("/sites/a")},
                               {R"([1,2])", std::nullopt}};
    for (auto const& c : cases) {
        std::optional<Json> payload = Json::parse(c.payload);
        app::CommandArgs args("demo_url", payload);
        auto value = args.optional_text("staticPath");
        ASSERT_TRUE(value.has_value()) << c.payload;
        EXPECT_EQ(*value, c.expected) << c.payload;
    }
}

// Capitals, outer spaces, a dollar sign and quotes must all come through. Only the JSON escapes
// are undone: \"y\" in the payload arrives as "y" with plain quotes.
TEST(CommandArgs, KeepsTextUnchanged) {
    std::optional<Json> payload = Json::parse(R"({"args":["  Stats ", "--id=$x \"y\""],"url":" https://x "})");
    app::CommandArgs args("engine", payload);
    EXPECT_EQ(*args.text_list("args"), (std::vector<std::string>{"  Stats ", "--id=$x \"y\""}));
    EXPECT_EQ(*args.text("url"), " https://x ");
}

TEST_F(DispatcherTest, AnswersSynchronousCallsInCallOrderWhileAsynchronousOnesOverlap) {
    // The opener waits until the test lets it go, so every open_external is still
    // waiting when the asynchronous command sent last is answered.
    auto folder = std::filesystem::temp_directory_path() / ("zandrel-order-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto log = folder / "opened.txt";
    auto release = folder / "release";
    auto script = folder / "opener.sh";
    {
        // The block closes the script before it is first run: Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream out(script);
        out << "#!/bin/sh\nwhile [ ! -e '" << release.string() << "' ]; do sleep 0.02; done\necho \"$1\" >> '"
            << log.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("ZANDREL_OPENER", script.c_str(), 1);

    std::vector<std::future<shell::headless::ReplyOutcome>> sync_replies;
    for (int i = 0; i < 3; ++i)
        sync_replies.push_back(running.platform().send_async(
            "open_external", Json{{"url", "https://example.test/" + std::to_string(i)}}.dump()));
    // Sent after the three held calls, so an answer to this one shows that it did not queue behind
    // them.
    auto async_reply = running.platform().send_async("auth_status", "{}");

    ASSERT_EQ(async_reply.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the asynchronous command waited behind the synchronous ones";
    // A wait of zero just reads the state. No opener has been released yet, so a reply that is
    // ready here would mean that a command did not wait for its opener.
    for (auto& reply : sync_replies) EXPECT_NE(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // Creates the file and closes it within this statement. Each script looks for it every 0.02
    // seconds, so from here on all of them may finish.
    std::ofstream(release).put('\n');
    for (auto& reply : sync_replies) {
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto outcome = reply.get();
        EXPECT_TRUE(outcome.ok) << outcome.value.dump();
        EXPECT_TRUE(outcome.value.is_null());
    }
    // Read after all three replies are in; until then a line could still be on its way.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The line order is the proof of the queue: openers running side by side would all be let go
    // by the same file and could append their lines in any order.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"https://example.test/0", "https://example.test/1", "https://example.test/2"}));
    ::unsetenv("ZANDREL_OPENER");
    std::filesystem::remove_all(folder);
}
