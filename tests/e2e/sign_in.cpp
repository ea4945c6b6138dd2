#include "e2e/sign_in.hpp"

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
