#include "e2e/sign_in.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace e2e {
namespace {

std::filesystem::path const source_dir = ZANDREL_SOURCE_DIR;

}  // namespace

std::filesystem::path node_program() {
    auto own = source_dir / ".tools/node/bin/node";
    if (std::filesystem::exists(own)) return own;
    return "/usr/bin/node";
}

IdentityProvider::IdentityProvider(Desktop& desktop) {
    // Its standard output is the report pipe: the first line is its address.
    process_ = ChildProcess::start(node_program().string(),
                                   {(source_dir / "tests/fakes/fake-identity-provider.mjs").string()},
                                   desktop.environment(), 1);
    auto line = process_.read_report(std::chrono::seconds(30));
    if (!line || !line->starts_with("http://127.0.0.1:"))
        throw std::runtime_error("the stand-in identity provider printed no address");
    url_ = *line;
    opener_log_ = desktop.root() / ("opener-" + std::to_string(process_.pid()) + ".log");
}

Json IdentityProvider::stats() const {
    auto answer = http_request("GET", url_ + "/admin/stats");
    if (answer.status != 200) throw std::runtime_error("the stand-in identity provider gave no stats");
    return answer.body;
}

Environment IdentityProvider::settings(Desktop& desktop) const {
    auto path = desktop.environment()["PATH"];
    return {
        {"CLERK_FRONTEND_API", url_},
        {"CLERK_OAUTH_CLIENT_ID", "test-client-id"},
        {"ZANDREL_OPENER", (source_dir / "tests/fakes/fake-opener.mjs").string()},
        {"FAKE_OPENER_LOG", opener_log_.string()},
        // The opener is a Node program started through its #! line.
        {"PATH", node_program().parent_path().string() + (path.empty() ? "" : ":" + path)},
    };
}

std::vector<std::string> IdentityProvider::opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opener_log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Json screen(DesktopApp& app) {
    return app.page().run(R"(
        const text = document.body ? document.body.innerText : "";
        const bar = document.querySelector("header.ck-appbar");
        const buttons = [...document.querySelectorAll("button")].map((b) => b.textContent.trim());
        return {
          signInText: text.includes("Sign in to continue"),
          signInButton: buttons.includes("Sign in"),
          rail: document.querySelector('nav[aria-label="Primary"]') !== null,
          titleStrip: document.querySelector("header[data-zandrel-drag-region]") !== null,
          appBar: bar ? bar.innerText : null,
          alert: (document.querySelector("main [role=alert]") || {}).innerText || null,
        };
    )");
}

bool shows_frame(Json const& shown) {
    return shown["rail"] == true && shown["appBar"].is_string() && shown["titleStrip"] == true;
}

void sign_in_by_clicking(DesktopApp& app) {
    ASSERT_TRUE(eventually([&] {
        auto shown = screen(app);
        return shown["signInText"] == true && shown["signInButton"] == true;
    })) << screen(app).dump() << "; see " << app.log();
    EXPECT_FALSE(shows_frame(screen(app))) << "no frame before the sign-in";
    app.page().click(app.page().find_element("//button[normalize-space(.)='Sign in']"));
    ASSERT_TRUE(eventually([&] { return shows_frame(screen(app)); }, std::chrono::seconds(60)))
        << screen(app).dump() << "; see " << app.log();
}

}  // namespace e2e
