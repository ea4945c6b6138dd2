#include "e2e/frame.hpp"

#include <gtest/gtest.h>

namespace e2e {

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
    // Ample room for a first start and its sign-in on a busy machine.
    ASSERT_TRUE(eventually(
        [&] {
            auto shown = screen(app);
            return shown["signInText"] == true && shown["signInButton"] == true;
        },
        std::chrono::seconds(60)))
        << screen(app).dump() << "; see " << app.log();
    EXPECT_FALSE(shows_frame(screen(app))) << "no frame before the sign-in";
    app.page().click(app.page().find_element("//button[normalize-space(.)='Sign in']"));
    ASSERT_TRUE(eventually([&] { return shows_frame(screen(app)); }, std::chrono::seconds(90)))
        << screen(app).dump() << "; see " << app.log();
}

bool click_when_clickable(DesktopApp& app, std::string const& path, std::string* refusal) {
    return eventually(
        [&] {
            try {
                app.page().click(app.page().find_element(path));
                return true;
            } catch (std::exception const& refused) {
                if (refusal) *refusal = refused.what();
                return false;
            }
        },
        std::chrono::seconds(60));
}

Json title_bar(DesktopApp& app) {
    return app.page().run(R"(
        const bar = document.querySelector("header.ck-titlebar");
        if (!bar) return null;
        const version = [...bar.querySelectorAll("span")].map((s) => s.innerText.trim()).find((t) => /^v\d/.test(t));
        const button = [...bar.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === null);
        return {
          version: version ?? null,
          update: button ? button.innerText.trim() : null,
          disabled: button ? button.disabled : null,
        };
    )");
}

bool dismiss_setup_dialog(DesktopApp& app, std::string* refusal) {
    return click_when_clickable(
        app, "//div[@role='dialog']//button[normalize-space(.)='Done' or normalize-space(.)='Finish in Settings']",
        refusal);
}

}  // namespace e2e
