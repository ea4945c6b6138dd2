// The in-app browser in the real application on a private desktop: demo
// pages from the preview server in native tab views, their navigations, the
// tab menu as a view of its own clicked by the pointer, and the main view
// that never leaves the application's pages.

#include "e2e/desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using e2e::Desktop;
using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;

namespace {

namespace fs = std::filesystem;

void write_file(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A built demo of two pages that link to each other.
fs::path write_demo(fs::path const& folder) {
    write_file(folder / "index.html",
               "<!doctype html><title>Harbour Bakery</title><body style=\"background:#fde68a;font:32px sans-serif\">"
               "<h1>Harbour Bakery</h1><a href=\"about.html\" style=\"position:fixed;inset:0\">About us</a></body>");
    write_file(folder / "about.html",
               "<!doctype html><title>About</title><body style=\"background:#a7f3d0;font:32px sans-serif\">"
               "<h1>Baked since 1921</h1><a href=\"./\">Home</a></body>");
    return folder;
}

// Subscribes the page to the browser's events; they collect in window.__browserEvents.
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

Json browser_events(DesktopApp& app) { return app.page().run("return window.__browserEvents;"); }

bool heard(DesktopApp& app, Json const& event) {
    for (auto const& each : browser_events(app))
        if (each == event) return true;
    return false;
}

// A web site on 127.0.0.1 whose page reports back what it finds: whether the
// application's page-side interface or its command channel reached it, and
// whether it stays after trying to open a local file.
class ProbeSite {
public:
    ProbeSite() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        server_ = std::thread([this] { serve(); });
    }
    ~ProbeSite() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        server_.join();
    }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/probe"; }
    // The targets of every request, in order.
    [[nodiscard]] std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void serve() {
        static constexpr char page[] = R"(<!doctype html><title>Probe</title><body style="background:#bfdbfe">
<script>
  const report = (what) => { new Image().src = "/report?" + what; };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
  report("interface=" + typeof window.__ZANDREL__ + "&channel=" + (channel ? "yes" : "no"));
  setTimeout(() => { window.location.href = "file:///etc/hostname"; }, 100);
  setTimeout(() => report("stayed"), 1500);
</script></body>)";
        for (;;) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            auto got = ::read(client, request, sizeof request - 1);
            std::string head(request, got > 0 ? std::size_t(got) : 0);
            auto start = head.find(' ') + 1;
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(head.substr(start, head.find(' ', start) - start));
            }
            std::string body = head.starts_with("GET /probe") ? page : "";
            std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::write(client, response.data(), response.size());
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread server_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

// The whole screen as the X server holds it, for a person to look at: the
// native tabs lie over the main page, so the page's own screenshot would miss them.
void keep_desktop_picture(Desktop& desktop, std::string const& name) {
    // Freshly shown views paint within moments; nothing below depends on it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto folder = fs::path(ZANDREL_E2E_ARTIFACTS);
    fs::create_directories(folder);
    auto picture = folder / name;
    auto capture = "import -display " + desktop.environment()["DISPLAY"] + " -window root " + picture.string();
    EXPECT_EQ(std::system(capture.c_str()), 0) << capture;
    std::cout << "screenshot: " << picture.string() << std::endl;
}

Json ok(Json const& answer) {
    if (answer["ok"] != true) throw std::runtime_error("command failed: " + answer.dump());
    return answer["value"];
}

}  // namespace

TEST(Browser, NativeTabsShowDemoPagesNavigateGoBackAndTheMenuReportsClicks) {
    auto& desktop = Desktop::shared();
    auto site = write_demo(desktop.root() / "browser-sites/harbour-bakery");
    DesktopApp app(desktop, {{"ZANDREL_REPO_DIR", ZANDREL_SOURCE_DIR}});
    record_browser_events(app);
    auto [left, top] = desktop.x().position(app.main_window());
    auto click = [&](int x, int y) {
        desktop.x().move_pointer(left + x, top + y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.x().button(true);
        desktop.x().button(false);
    };
    auto navigated = [&](std::string const& to) {
        return Json{{"event", "browser:navigated"}, {"payload", {{"id", "t1"}, {"url", to}}}};
    };
    auto last_event = [&] {
        auto events = browser_events(app);
        return events.empty() ? Json() : events.back();
    };

    auto url = ok(app.invoke("demo_url", {{"slug", "harbour-bakery"}, {"staticPath", site.string()}})).get<std::string>();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    ok(app.invoke("browser_create_tab", {{"id", "t1"}, {"url", url}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    ASSERT_TRUE(eventually([&] { return heard(app, navigated(url)); })) << browser_events(app).dump();

    // The user follows the page's link (it covers the page) once the page is there.
    ASSERT_TRUE(eventually([&] {
        click(900, 400);
        return eventually([&] { return heard(app, navigated(url + "about.html")); }, std::chrono::seconds(2));
    })) << browser_events(app).dump() << "; see " << app.log();

    ok(app.invoke("browser_back_tab", {{"id", "t1"}}));
    EXPECT_TRUE(eventually([&] { return last_event() == navigated(url); })) << browser_events(app).dump();
    ok(app.invoke("browser_forward_tab", {{"id", "t1"}}));
    EXPECT_TRUE(eventually([&] { return last_event() == navigated(url + "about.html"); })) << browser_events(app).dump();

    // The tab menu over the tab; a click on its first row picks that tab.
    ok(app.invoke("browser_create_tab", {{"id", "t2"}, {"url", "about:blank"}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    Json items = Json::array({{{"id", "t1"}, {"title", "Harbour Bakery"}, {"ordinal", 1}, {"active", false}},
                              {{"id", "t2"}, {"title", "New tab"}, {"ordinal", 2}, {"active", true}}});
    ok(app.invoke("browser_show_tab_menu", {{"x", 1000}, {"y", 110}, {"width", 256}, {"height", 125}, {"items", items}}));
    // The pointer comes onto the first row (again, until the menu's page is there to see it)...
    Json preview{{"event", "browser:tab-menu"}, {"payload", {{"action", "preview"}, {"id", "t1"}}}};
    auto row_x = left + 1000 + 100, row_y = top + 110 + 7 + 17;
    EXPECT_TRUE(eventually([&] {
        desktop.x().move_pointer(left + 200, top + 700);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.x().move_pointer(row_x, row_y);
        return eventually([&] { return heard(app, preview); }, std::chrono::seconds(2));
    })) << browser_events(app).dump();
    // ...and clicks it.
    Json select{{"event", "browser:tab-menu"}, {"payload", {{"action", "select"}, {"id", "t1"}}}};
    desktop.x().button(true);
    desktop.x().button(false);
    EXPECT_TRUE(eventually([&] { return heard(app, select); })) << browser_events(app).dump();

    // Choosing the row shows that tab and hides the other; the menu closes.
    ok(app.invoke("browser_hide_tab_menu"));
    ok(app.invoke("browser_activate_tab", {{"id", "t1"}, {"x", 600}, {"y", 100}, {"width", 600}, {"height", 600}}));
    keep_desktop_picture(desktop, "browser-native-tab.png");
}

TEST(Browser, ATabsPageGetsNoCommandChannelAndOpensNoLocalFile) {
    auto& desktop = Desktop::shared();
    DesktopApp app(desktop);
    ProbeSite site;
    ok(app.invoke("browser_create_tab", {{"id", "t1"}, {"url", site.url()}, {"x", 600}, {"y", 100}, {"width", 700}, {"height", 600}}));
    auto reported = [&](std::string const& target) {
        auto targets = site.targets();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
    };
    EXPECT_TRUE(eventually([&] { return reported("/report?interface=undefined&channel=no"); }))
        << testing::PrintToString(site.targets());
    EXPECT_TRUE(eventually([&] { return reported("/report?stayed"); })) << "the page was left for a local file";

    auto refused = app.invoke("browser_navigate_tab", {{"id", "t1"}, {"url", "file:///etc/hostname"}});
    EXPECT_EQ(refused["value"], R"(refused to open url with unexpected scheme: "file:///etc/hostname")");
}
