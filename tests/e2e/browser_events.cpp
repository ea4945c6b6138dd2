#include "e2e/browser_events.hpp"

namespace e2e {

void record_browser_events(DesktopApp& app) {
    app.page().run_async(R"(
        const done = arguments[arguments.length - 1];
        window.__browserEvents = [];
        const keep = (e) => window.__browserEvents.push({ event: e.event, payload: e.payload });
        Promise.all([
          window.__ZANDREL__.listen("browser:navigated", keep),
          window.__ZANDREL__.listen("browser:tab-menu", keep),
        ]).then(() => done(true));
    )");
}

Json browser_events(DesktopApp& app) {
    return app.page().run("return window.__browserEvents;");
}

}  // namespace e2e
