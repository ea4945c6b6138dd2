// Platform commands read their arguments without ever throwing, a command
// that throws anyway answers instead of ending the application, and the
// page's security policy frames only the application and its preview server.

#include "preview/demo_server_state.hpp"
#include "preview/preview_server.hpp"
#include "shell/page_policy.hpp"
#include "support/running_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using shell::Json;
using testing_support::RunningApp;

namespace {

// Requests go through the platform object of a running application, and each reply is checked for
// its success flag and its exact JSON value. The argument tests list their requests as rows of
// this type, build most failure texts with wrong() and pass the table to expect_answers(). They
// then look for side effects: which dialogs were shown, and whether the application still answers
// a version request. The policy tests search the policy text instead, once with origins passed in
// directly and once with the address of the application's own preview server.
struct OptionCase {
    std::string command;
    Json payload;
    bool ok;
    Json expected;  // the answer, or the failure text
};

// Sends each case's command and compares the answer.
void expect_answers(RunningApp& running, std::vector<OptionCase> const& cases) {
    for (auto const& c : cases) {
        // All tables share these assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.command + " " + c.payload.dump());
        auto reply = running.platform().send(c.command, c.payload);
        // Guards the dereferences below. A fatal assertion only returns from this helper, so
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->ok, c.ok) << reply->value.dump();
        EXPECT_EQ(reply->value, c.expected);
    }
}

// The reason carries both the value found and the type wanted. With key "kind", the message
// command and "boolean `true`, expected a string", the text ends in "invalid type: boolean `true`,
// expected a string". A missing key is worded differently, so that row spells out its whole text.
std::string wrong(std::string const& key, std::string const& command, std::string const& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: invalid type: " + reason;
}

}  // namespace

TEST(PlatformCommands, ReadTheDialogOptionsAndNameTheOneOfAWrongType) {
    RunningApp running;
    // One prepared path serves both reply shapes: a plain string for a single choice, and a
    // one-element array when "multiple" is true.
    running.platform().answer_file_dialogs_with(std::vector<std::string>{"/tmp/chosen"});
    std::string open = "plugin:dialog|open";
    std::string message = "plugin:dialog|message";
    // A null option counts as absent, not as a wrong type. Where a valid option stands beside a
    // bad one, as with "directory" true and "multiple" 1, the failure names the bad one.
    std::vector<OptionCase> cases{
        {open,
         {{"options", {{"directory", "yes"}}}},
         false,
         wrong("options.directory", open, "string \"yes\", expected a boolean")},
        {open,
         {{"options", {{"directory", true}, {"multiple", 1}}}},
         false,
         wrong("options.multiple", open, "integer `1`, expected a boolean")},
        {open, {{"options", {{"title", 5}}}}, false, wrong("options.title", open, "integer `5`, expected a string")},
        {open,
         {{"options", {{"defaultPath", Json::array()}}}},
         false,
         wrong("options.defaultPath", open, "a list, expected a string")},
        {open, {{"options", "folder"}}, false, wrong("options", open, "string \"folder\", expected an object")},
        {open, {{"options", {{"directory", true}, {"multiple", nullptr}, {"title", "Pick"}}}}, true, "/tmp/chosen"},
        {open, Json::object(), true, "/tmp/chosen"},
        {open, {{"options", {{"multiple", true}}}}, true, Json::array({"/tmp/chosen"})},
        {message, {{"message", 5}}, false, wrong("message", message, "integer `5`, expected a string")},
        {message,
         {{"message", "Hello"}, {"kind", true}},
         false,
         wrong("kind", message, "boolean `true`, expected a string")},
        {message,
         {{"message", "Hello"}, {"okButtonLabel", Json::object()}},
         false,
         wrong("okButtonLabel", message, "an object, expected a string")},
    };
    ASSERT_NO_FATAL_FAILURE(expect_answers(running, cases));
    // Only the readable requests showed a dialog, each as it was asked for.
    auto shown = running.platform().file_dialogs();
    // Five of the eight open requests are refused, which leaves three, recorded in table order:
    // the one titled "Pick", the one without options and the one with "multiple". The size must
    // hold before the entries are indexed.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].directory);
    // This request sent "multiple" as null, which reads as false.
    EXPECT_FALSE(shown[0].multiple);
    EXPECT_EQ(shown[0].title, "Pick");
    EXPECT_FALSE(shown[1].directory);
    EXPECT_TRUE(shown[2].multiple);
    EXPECT_TRUE(running.platform().dialogs().empty()) << "no message dialog was shown for a wrong option";

    auto version = running.platform().send("plugin:app|version", Json::object());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->value, "0.1.31");
}

TEST(PlatformCommands, OtherArgumentsOfAWrongTypeAreNamedAndNothingRuns) {
    ::setenv("ZANDREL_OPENER", "/bin/true", 1);
    RunningApp running;
    std::string open_url = "plugin:opener|open_url";
    std::string reveal = "plugin:opener|reveal_item_in_dir";
    std::string listen = "plugin:event|listen";
    std::string exit = "plugin:process|exit";
    // The accepted rows expect a null reply. A list with one bad element is refused as a whole,
    // though the text calls it just "a list". The exit code must be checked before it is narrowed:
    // 4294967296 is 2^32, which would become 0 in a 32-bit integer and pass for a normal exit.
    std::vector<OptionCase> cases{
        {open_url, {{"url", 5}}, false, wrong("url", open_url, "integer `5`, expected a string")},
        {open_url, Json::object(), false,
         "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key "
         "url"},
        // A program of the wrong type is no reason to open the address without one.
        {open_url,
         {{"url", "https://a.test"}, {"with", 5}},
         false,
         wrong("with", open_url, "integer `5`, expected a string")},
        {open_url, {{"url", "https://a.test"}, {"with", nullptr}}, true, nullptr},
        {reveal, {{"path", false}}, false, wrong("path", reveal, "boolean `false`, expected a string")},
        {reveal, {{"paths", "/tmp"}}, false, wrong("paths", reveal, "string \"/tmp\", expected a list of strings")},
        {reveal, {{"paths", {"/tmp/a", 1}}}, false, wrong("paths", reveal, "a list, expected a list of strings")},
        {reveal, {{"paths", {"/tmp/a"}}}, true, nullptr},
        {listen, {{"event", 3}}, false, wrong("event", listen, "integer `3`, expected a string")},
        {exit,
         {{"code", "3"}},
         false,
         wrong("code", exit, "string \"3\", expected a whole number from -2147483648 to 2147483647")},
        {exit,
         {{"code", 1.5}},
         false,
         wrong("code", exit, "floating point `1.5`, expected a whole number from -2147483648 to 2147483647")},
        {exit,
         {{"code", 4294967296}},
         false,
         wrong("code", exit, "integer `4294967296`, expected a whole number from -2147483648 to 2147483647")},
    };
    ASSERT_NO_FATAL_FAILURE(expect_answers(running, cases));
    auto version = running.platform().send("plugin:app|version", Json::object());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->value, "0.1.31") << "no refused exit ended the application";
    ::unsetenv("ZANDREL_OPENER");
}

TEST(PlatformCommands, ACommandThatThrowsAnswersWithTheReasonAndTheAppGoesOn) {
    // Starts from the application's own handlers, so that only invoke is replaced.
    auto handlers = testing_support::application_handlers();
    handlers.invoke = [](shell::App const&, shell::Invoke& call) {
        if (call.command == "build_list") throw std::runtime_error("the worker broke");
        // An int does not derive from std::exception, so a catch for that type alone would miss
        // it. With no text to quote, the reply falls back to "an unknown error".
        if (call.command == "build_clear") throw 7;
        return false;
    };
    RunningApp running(std::move(handlers));
    struct Case {
        std::string command;
        std::string message;
    };
    for (auto const& c : std::vector<Case>{{"build_list", "command build_list failed: the worker broke"},
                                           {"build_clear", "command build_clear failed: an unknown error"}}) {
        auto reply = running.platform().send(c.command, Json::object());
        ASSERT_TRUE(reply.has_value()) << c.command;
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, c.message);
    }
    auto version = running.platform().send("plugin:app|version", Json::object());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->value, "0.1.31");
}

TEST(PagePolicy, FramesOnlyTheAppAndLoopbackOrigins) {
    // Only the first origin may be framed. The second is not loopback, the third starts like a
    // loopback origin but smuggles in another directive, and the fourth has no port number.
    auto policy = shell::content_security_policy(
        {"http://127.0.0.1:41234", "https://example.test", "http://127.0.0.1:1; script-src *", "http://127.0.0.1:"},
        {"'sha256-abc='"});
    // The semicolon right after the port matters: another origin admitted behind the first would
    // break the match. This is the check that catches the origin with the empty port.
    EXPECT_NE(policy.find("frame-src 'self' http://127.0.0.1:41234;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'sha256-abc=';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'self';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("example.test"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src *"), std::string::npos) << policy;
    // A line break would make the policy unusable as an HTTP header value.
    EXPECT_EQ(policy.find('\n'), std::string::npos) << policy;
}

TEST(PagePolicy, TheRunningAppFramesItsPreviewServer) {
    RunningApp running;
    // This is the state the application itself holds, so the address obtained below belongs to the
    // server its page policy has to allow.
    auto demos = running.app().state<preview::DemoServerState>();
    ASSERT_TRUE(demos);
    auto address = preview::ensure_demo_server(*demos);
    ASSERT_TRUE(address.has_value()) << address.error();
    // Read after the server is ensured, since the expected text is built from the address that
    // call returned. The closing semicolon again rules out further origins.
    auto policy = running.platform().page_policy("/index.html");
    EXPECT_NE(policy.find("frame-src 'self' " + *address + ";"), std::string::npos) << policy;
}
