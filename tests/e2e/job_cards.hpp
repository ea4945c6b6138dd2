#pragma once

// Build Studio's job list as a user reads it: a prospect's job card, the state
// it shows, and its live log.

#include "e2e/webdriver.hpp"

#include <string>

namespace e2e {

// The XPath of the job card of `prospect`.
[[nodiscard]] std::string job_card(std::string const& prospect);
// The card's text; empty while there is no such card.
[[nodiscard]] std::string card_text(WebDriverSession& page, std::string const& prospect);
// Whether the card shows `pill` (such as "Building" or "Done").
[[nodiscard]] bool card_shows(WebDriverSession& page, std::string const& prospect, std::string const& pill);
// The text of the prospect's live log; empty while it is not shown.
[[nodiscard]] std::string log_text(WebDriverSession& page, std::string const& prospect);

}  // namespace e2e
