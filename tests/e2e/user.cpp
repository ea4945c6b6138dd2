/*
 * Turns a user's steps into WebDriver calls. Clicking, typing and replacing all start with find,
 * which waits until the XPath matches, while press and go_to only build a path and hand it to
 * click. A step that cannot be done throws with the text the page shows at that moment, so the
 * test's message tells what was on screen.
 */
#include "e2e/user.hpp"

#include "e2e/frame.hpp"
#include "e2e/page_driver.hpp"
#include "e2e/pictures.hpp"

#include <stdexcept>

namespace e2e {

// Keeps only a pointer: `app` has to outlive this user or be replaced through use().
User::User(DesktopApp& app, std::string reading) : app_(&app), reading_(std::move(reading)) {}

std::string User::find(std::string const& path, std::chrono::milliseconds bound) {
    if (!wait_for_element(page(), path, bound))
        throw std::runtime_error("nothing on screen matches " + path + "; the page reads:\n" + text());
    // This second look-up throws by itself if the element has gone since the wait.
    return page().find_element(path);
}

void User::click(std::string const& path) {
    // Only waits, giving a missing element its own message; click_when_clickable looks the path up
    // itself.
    find(path);
    std::string refusal;
    if (!click_when_clickable(*app_, path, &refusal)) {
        keep_page_picture(page(), "failed-click.png");
        throw std::runtime_error("could not click " + path + " (" + refusal + "); the page reads:\n" + text());
    }
}

void User::press(std::string const& label, std::string const& scope) {
    click(button_path(label, scope));
}

void User::type(std::string const& path, std::string const& words) {
    page().type(find(path), words);
}

void User::replace(std::string const& path, std::string const& words) {
    auto element = find(path);
    page().clear(element);
    page().type(element, words);
}

std::string User::text() {
    auto shown = text_of(page(), reading_);
    return shown ? *shown : page_text(page());
}

bool User::reads(std::string const& words) {
    return text().find(words) != std::string::npos;
}

void User::wait_for_text(std::string const& words, std::chrono::milliseconds bound) {
    if (!eventually([&] { return reads(words); }, bound))
        throw std::runtime_error("the screen never read \"" + words + "\"; it reads:\n" + text() + "\nsee " +
                                 app_->log().string());
}

void User::go_to(std::string const& section) {
    click("//nav[@aria-label='Primary']//button[@aria-label=" + xpath_literal(section) + "]");
}

bool User::dialog_open() {
    return page().run("return document.querySelector('[role=dialog]') !== null;") == true;
}

}  // namespace e2e
