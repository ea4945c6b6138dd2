#pragma once

// Driving the application's page as a person would: finding what it shows by
// its words, clicking buttons and typing.

#include "e2e/webdriver.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

// An XPath string literal for any text, quotes included.
[[nodiscard]] std::string xpath_literal(std::string const& text);

// The XPath of the buttons whose whole text, blanks folded, is `label`, inside `scope`
// (an XPath such as "//div[@data-builder='codex']"; the whole page when empty).
[[nodiscard]] std::string button_path(std::string const& label, std::string const& scope = "");

// The text the page shows (innerText of the body).
[[nodiscard]] std::string page_text(WebDriverSession& page);

// The innerText of the first element the CSS selector picks, or nothing.
[[nodiscard]] std::optional<std::string> text_of(WebDriverSession& page, std::string const& selector);

// Waits for the XPath to select an element, up to a generous bound; whether it did.
bool wait_for_element(WebDriverSession& page, std::string const& path,
                      std::chrono::milliseconds bound = std::chrono::seconds(60));

// Waits for an element of the XPath and clicks its centre; throws when none appears.
void click(WebDriverSession& page, std::string const& path);

// Calls a command through the page-side interface and waits for its answer, {ok, value},
// however long it takes within the bound: a driver's script call gives up after 30 s, and
// an install on a busy machine can take longer.
[[nodiscard]] Json invoke_and_wait(WebDriverSession& page, std::string const& command, Json const& args,
                                   std::chrono::milliseconds bound = std::chrono::minutes(5));

}  // namespace e2e
