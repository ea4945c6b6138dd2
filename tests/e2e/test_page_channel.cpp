// The command channel of the real application's page: only the page's own
// top frame reaches it, frames of other origins are refused it or not loaded
// at all, records keep their key order on the way, and a wrong option of a
// platform command is an answer, not the end of the application.

#include "e2e/desktop.hpp"
#include "e2e/outside_page.hpp"
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;

namespace {

// An outside page: it would post to the command channel directly.
constexpr char outside_page[] = R"(<!doctype html><title>outside</title><body>outside frame<script>
window.webkit.messageHandlers.zandrel.postMessage({ command: "app_paths", payload: "{}" });
</script></body>)";

Json ok(Json const& answer) {
    if (answer["ok"] != true) throw std::runtime_error("command failed: " + answer.dump());
    return answer["value"];
}

// Puts an iframe of `url` into the app's page; what it posts to its parent
// collects in window.__frameSaid, and content-security refusals in
// window.__refused.
void frame_into_page(DesktopApp& app, std::string const& url) {
    app.page().run(R"(
        const [url] = arguments;
        window.__frameSaid = [];
        window.__refused = [];
        window.addEventListener("message", (event) => window.__frameSaid.push(event.data));
        document.addEventListener("securitypolicyviolation",
            (event) => window.__refused.push({ directive: event.effectiveDirective, blocked: event.blockedURI }));
        const frame = document.createElement("iframe");
        frame.src = url;
        document.body.appendChild(frame);
        return null;
    )",
                   Json::array({url}));
}

// The keys of the command's reply as the page holds them: of the record, or
// of each record of a list.
Json keys_on_page(DesktopApp& app, std::string const& command, Json const& args = Json::object()) {
    return app.page().run_async(R"(
        const [command, args, done] = arguments;
        window.__ZANDREL__.invoke(command, args).then(
            (value) => done(Array.isArray(value) ? value.map((row) => Object.keys(row)) : Object.keys(value)),
            (error) => done({ failed: String(error) }));
    )",
                                Json::array({command, args}));
}

}  // namespace

TEST(PageChannel, AFrameInsideTheAppsPageIsRefusedTheChannelWhileThePageIsAnswered) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    // A sandboxed frame has an origin of its own, as outside content has; it
    // still sees the view's message handler.
    app.page().run(R"(
        window.__framed = false;
        const frame = document.createElement("iframe");
        frame.sandbox = "allow-scripts";
        frame.src = "/index.html?framed";
        frame.onload = () => { window.__framed = true; };
        document.body.appendChild(frame);
        return null;
    )");
    ASSERT_TRUE(
        eventually([&] { return app.page().run("return window.__framed;") == true; }, std::chrono::seconds(60)));
    app.page().switch_to_frame(app.page().find_element("//iframe[@sandbox]"));
    auto answers = app.page().run_async(R"(
        const done = arguments[arguments.length - 1];
        const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
        if (!channel) return done({ handler: false });
        const describe = (value) => typeof value === "string" ? value : JSON.stringify(value);
        // Once bare, once with a guessed token.
        Promise.all([{}, { token: "0".repeat(64) }].map((attempt) =>
            channel.postMessage({ command: "app_paths", payload: "{}", ...attempt }).then(describe, (e) => "failed: " + e)))
          .then((replies) => done({ handler: true, bridge: window.__ZANDREL__ !== undefined, replies }));
    )");
    app.page().switch_to_parent_frame();
    ASSERT_EQ(answers["handler"], true) << answers.dump();
    EXPECT_EQ(answers["bridge"], false) << "the bridge is the top frame's alone";
    ASSERT_EQ(answers["replies"].size(), 2u) << answers.dump();
    for (auto const& text : answers["replies"]) {
        SCOPED_TRACE(text.dump());
        EXPECT_EQ(text.get<std::string>().find("dbPath"), std::string::npos)
            << "the frame was told the application's paths";
        auto reply = Json::parse(text.get<std::string>(), nullptr, false);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["value"], "Command app_paths not allowed by ACL");
    }

    auto paths = app.invoke("app_paths");
    EXPECT_EQ(paths["ok"], true) << paths.dump();
    EXPECT_TRUE(paths["value"].contains("dbPath")) << paths.dump();
}

TEST(PageChannel, TheAppsPageLoadsNoFrameFromAnOutsideAddress) {
    auto& desktop = Desktop::shared();
    e2e::OutsidePage outside(outside_page);
    DesktopApp app(desktop);
    frame_into_page(app, outside.url());
    auto refused = [&] { return app.page().run("return window.__refused;"); };
    ASSERT_TRUE(eventually([&] { return !refused().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(refused()[0]["directive"], "frame-src") << refused().dump();
    EXPECT_EQ(outside.requests(), 0u) << "the outside address was not even asked";
    EXPECT_TRUE(app.page().run("return window.__frameSaid;").empty());
    // The interface itself still works under the policy: its script ran and drew the page.
    EXPECT_GT(app.page().run("return document.getElementById('root').childElementCount;").get<int>(), 0);
    e2e::keep_page_picture(app.page(), "page-channel-policy.png");
    EXPECT_EQ(ok(app.invoke("plugin:app|version")), "0.1.31");
}

TEST(PageChannel, RecordsReachThePageWithTheirKeysInTheirOwnOrder) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop, {{"ZANDREL_REPO_DIR", ZANDREL_SOURCE_DIR}});
    using Keys = std::vector<std::string>;
    Keys tool_row{"name", "installed", "version", "path"};
    struct Case {
        std::string command;
        Json args;
        Json keys;
    };
    std::vector<Case> cases{
        {"app_paths", Json::object(), Keys{"buildSettings", "dbPath", "repoRoot", "sitesDir"}},
        {"build_config", Json::object(),
         Keys{"concurrency", "maxConcurrency", "claudeBin", "claudeModel", "codexBin", "outputRoot", "websiteAiModel"}},
        {"tool_install", {{"name", "no-such-tool"}}, Keys{"ok", "message", "log"}},
        {"tool_status", Json::object(), Json::array({tool_row, tool_row, tool_row, tool_row})},
        {"full_disk_access_status", Json::object(), Keys{"supported", "enforced", "granted", "message"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(keys_on_page(app, c.command, c.args), c.keys);
    }
}

TEST(PageChannel, AWrongDialogOptionIsAnAnswerNamingItAndTheAppGoesOn) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    struct Case {
        Json args;
        std::string message;
    };
    std::vector<Case> cases{
        {{{"options", {{"directory", "yes"}}}},
         "invalid args `options.directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a "
         "boolean"},
        {{{"options", {{"multiple", 1}}}},
         "invalid args `options.multiple` for command `plugin:dialog|open`: invalid type: integer `1`, expected a "
         "boolean"},
        {{{"options", "folder"}},
         "invalid args `options` for command `plugin:dialog|open`: invalid type: string \"folder\", expected an "
         "object"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto answer = app.invoke("plugin:dialog|open", c.args);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer["value"], c.message);
    }
    EXPECT_TRUE(app.process().running());
    EXPECT_EQ(ok(app.invoke("plugin:app|version")), "0.1.31");
}
