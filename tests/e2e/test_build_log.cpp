// Build Studio's live log of a long, uneven build in the real window: a stand-in
// builder prints 3,000 lines, every seventh wrapping over several rows, and ends
// with one far longer than the log shows. The log keeps to its bottom, lays out only
// the rows around its view, and what is selected from its first line to its end is
// copied whole, as a user copies it with the keyboard.

#include "e2e/desktop.hpp"
#include "e2e/frame.hpp"
#include "e2e/job_cards.hpp"
#include "e2e/offline_services.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"
#include "e2e/x_display.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using e2e::DesktopApp;
using e2e::eventually;
using e2e::Json;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char builder_script[] = R"(#!/bin/sh
awk 'BEGIN {
  wide = sprintf("%600s", ""); gsub(/ /, "w", wide)
  for (i = 1; i <= 3000; i++) if (i % 7 == 0) print "line " i " " wide; else print "line " i
}'
head -c 9000 /dev/zero | tr '\0' z
echo
exit 0
)";

Json ok(DesktopApp& app, std::string const& command, Json const& args = Json::object()) {
    auto answer = e2e::invoke_and_wait(app.page(), command, args);
    if (answer["ok"] != true) throw std::runtime_error(command + ": " + answer.dump() + "; see " + app.log().string());
    return answer["value"];
}

// How the log sits: how far its view is from the bottom, whether its last line (the
// job's end) is wholly in view, how many rows are laid out, and whether the first and
// the last of its kept lines are among them.
Json log_state(e2e::WebDriverSession& page) {
    return page.run(R"(
        const body = document.querySelector("[data-testid=job-log-body]");
        const rows = body.querySelector(":scope > div");
        const view = body.getBoundingClientRect();
        const end = body.lastElementChild.getBoundingClientRect();
        return {
          fromBottom: body.scrollHeight - body.scrollTop - body.clientHeight,
          top: body.scrollTop,
          endInView: end.top >= view.top && end.bottom <= view.bottom,
          laidOut: rows.querySelectorAll("[data-seq]").length,
          firstLaidOut: rows.firstElementChild?.dataset.seq !== undefined,
          lastLaidOut: rows.lastElementChild?.dataset.seq !== undefined,
          end: body.lastElementChild.textContent,
        };
    )");
}

std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(BuildLog, ALongLogKeepsToItsBottomLaysOutWhatIsInViewAndCopiesWholeFromItsFirstLineToItsEnd) {
    auto& desktop = e2e::Desktop::shared();
    e2e::SecretService keyring(desktop);
    e2e::OfflineServices services(desktop);
    auto builder = desktop.root() / "long-log-builder.sh";
    std::ofstream(builder, std::ios::binary) << builder_script;
    fs::permissions(builder, fs::perms(0755));
    auto settings = services.settings();
    settings["ZANDREL_CLAUDE_BIN"] = builder.string();
    DesktopApp app(desktop, settings);
    auto& page = app.page();
    for (auto tool : {"node", "claude", "codex", "ollama"})
        ASSERT_EQ(ok(app, "tool_install", {{"name", tool}})["ok"], true) << tool;
    e2e::sign_in_by_clicking(app);
    e2e::click(page, "//nav[@aria-label='Primary']//button[@aria-label='Build Studio']");
    ok(app, "build_start",
       {{"requests", Json::array({{{"prospectId", "long-log"}, {"prospectName", "Long Log Joinery"}}})},
        {"provider", "claude"},
        {"reasoning", "high"},
        {"designTier", "premium"}});
    e2e::click(page, e2e::job_card("Long Log Joinery"));
    Json state;
    ASSERT_TRUE(eventually(
        [&] {
            state = log_state(page);
            return state["end"] == "✓ build finished (exit 0)";
        },
        5min))
        << e2e::log_text(page, "Long Log Joinery");
    EXPECT_TRUE(state["lastLaidOut"].get<bool>()) << "the last lines show with the end: " << state.dump();

    // At the bottom, the job's end in view, with a small part of the 1,000 lines laid out.
    ASSERT_TRUE(eventually([&] {
        state = log_state(page);
        return state["fromBottom"].get<double>() <= 1 && state["endInView"] == true;
    })) << log_state(page).dump();
    EXPECT_GT(state["laidOut"].get<int>(), 0) << state.dump();
    EXPECT_LT(state["laidOut"].get<int>(), 200) << state.dump();
    e2e::keep_page_picture(page, "build-log-at-its-end.png");

    // Scrolled to the top, the first kept line is laid out and in view.
    page.run(R"(document.querySelector("[data-testid=job-log-body]").scrollTop = 0;)");
    ASSERT_TRUE(eventually([&] {
        auto now = log_state(page);
        return now["top"] == 0 && now["firstLaidOut"] == true;
    })) << log_state(page).dump();
    EXPECT_LT(log_state(page)["laidOut"].get<int>(), 200);
    e2e::keep_page_picture(page, "build-log-at-its-top.png");

    // A selection from the first line, held while the view goes to the end, then
    // stretched to the job's end line.
    auto first_line = page.run(R"(
        const row = document.querySelector("[data-testid=job-log-body] [data-seq]");
        document.getSelection().collapse(row.firstChild, 0);
        return row.textContent;
    )");
    page.run(R"(
        const body = document.querySelector("[data-testid=job-log-body]");
        body.scrollTop = body.scrollHeight;
    )");
    ASSERT_TRUE(eventually([&] {
        auto now = log_state(page);
        return now["fromBottom"].get<double>() <= 1 && now["lastLaidOut"] == true;
    })) << log_state(page).dump();
    page.run(R"(
        const end = document.querySelector("[data-testid=job-log-body]").lastElementChild;
        document.getSelection().extend(end.firstChild, end.firstChild.length);
    )");

    // Copied with the keyboard and, once the page has heard the copy, pasted into a field.
    page.run(R"(window.addEventListener("copy", () => { window.copiedForTest = true; });)");
    desktop.x().focus(app.main_window());
    desktop.x().press_key("c", {"Control_L"});
    ASSERT_TRUE(eventually([&] { return page.run("return window.copiedForTest === true;") == true; }))
        << "the copy never reached the page";
    page.run(R"(
        const field = document.createElement("textarea");
        field.id = "pasted-here";
        field.style.cssText = "position:fixed;left:20px;top:20px;width:300px;height:60px;z-index:99999";
        document.body.append(field);
        field.focus();
    )");
    desktop.x().press_key("v", {"Control_L"});
    std::string pasted;
    ASSERT_TRUE(eventually([&] {
        pasted = page.run("return document.getElementById('pasted-here').value;").get<std::string>();
        return !pasted.empty();
    })) << "nothing was pasted";

    auto lines = lines_of(pasted);
    ASSERT_EQ(lines.size(), 1001U) << "the 1,000 lines the log keeps and its end; the first: " << lines.front();
    EXPECT_EQ(lines.front(), first_line.get<std::string>());
    EXPECT_EQ(lines[999], std::string(4096, 'z') + " … 4,904 more characters not shown");
    EXPECT_EQ(lines.back(), "✓ build finished (exit 0)");
    std::size_t wide = 0;
    for (auto const& line : lines)
        if (line.find(std::string(600, 'w')) != std::string::npos) ++wide;
    EXPECT_GT(wide, 100U) << "every seventh line wraps over several rows";
}
