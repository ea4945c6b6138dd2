/*
 * Finds a prospect's job card by its name and reads what it shows. The XPath built here drives the
 * text lookup, and the pill check is a plain substring search in that text.
 */
#include "e2e/job_cards.hpp"

#include "e2e/page_driver.hpp"

namespace e2e {

std::string job_card(std::string const& prospect) {
    return "//section[@aria-label='Jobs']//div[@role='button'][.//p[normalize-space(.)=" + xpath_literal(prospect) +
           "]]";
}

std::string card_text(WebDriverSession& page, std::string const& prospect) {
    auto text = page.run(
        "const card = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
        ".singleNodeValue; return card ? card.innerText : '';",
        Json::array({job_card(prospect)}));
    return text.is_string() ? text.get<std::string>() : "";
}

bool card_shows(WebDriverSession& page, std::string const& prospect, std::string const& pill) {
    return card_text(page, prospect).find(pill) != std::string::npos;
}

std::string log_text(WebDriverSession& page, std::string const& prospect) {
    // Dumping the label as JSON yields a quoted, escaped string that fits the CSS attribute
    // selector.
    return text_of(page, "[aria-label=" + Json("Live log of " + prospect).dump() + "]").value_or("");
}

}  // namespace e2e
