/*
 * Finds, reads and clicks parts of the page through a WebDriver session. Paths are put together
 * from quoted XPath literals, and values reach the scripts as arguments instead of being pasted
 * into their text. Waiting means polling with eventually, on which both the click and the command
 * call rest.
 */
#include "e2e/page_driver.hpp"

#include "e2e/desktop.hpp"

#include <stdexcept>

namespace e2e {

std::string xpath_literal(std::string const& text) {
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    if (text.find('"') == std::string::npos) return "\"" + text + "\"";
    // An XPath 1.0 literal has no escape for its own quote, so text with both kinds is joined from
    // pieces: a'b"c becomes concat('a', "'", 'b"c').
    std::string joined = "concat(";
    std::string::size_type start = 0;
    for (auto quote = text.find('\''); quote != std::string::npos; quote = text.find('\'', start)) {
        joined += "'" + text.substr(start, quote - start) + "', \"'\", ";
        start = quote + 1;
    }
    return joined + "'" + text.substr(start) + "')";
}

std::string button_path(std::string const& label, std::string const& scope) {
    return scope + "//button[normalize-space(.)=" + xpath_literal(label) + "]";
}

std::string page_text(WebDriverSession& page) {
    auto text = page.run("return document.body ? document.body.innerText : '';");
    return text.is_string() ? text.get<std::string>() : "";
}

std::optional<std::string> text_of(WebDriverSession& page, std::string const& selector) {
    auto text = page.run("const found = document.querySelector(arguments[0]); return found ? found.innerText : null;",
                         Json::array({selector}));
    // The script gives null when nothing matches, while an element without text gives an empty
    // string, so callers can tell the two apart.
    if (!text.is_string()) return std::nullopt;
    return text.get<std::string>();
}

bool wait_for_element(WebDriverSession& page, std::string const& path, std::chrono::milliseconds bound) {
    return eventually(
        [&] {
            auto found = page.run(
                "return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
                ".singleNodeValue !== null;",
                Json::array({path}));
            return found == true;
        },
        bound);
}

void click(WebDriverSession& page, std::string const& path) {
    if (!wait_for_element(page, path)) throw std::runtime_error("nothing to click at " + path);
    // A click on an element that is being re-rendered can miss it; the next try finds the new one.
    for (int attempt = 0;; ++attempt) {
        try {
            page.click(page.find_element(path));
            return;
        } catch (std::exception const&) {
            // Five tries in all, 200 ms apart; the last failure goes to the caller.
            if (attempt == 4) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

Json invoke_and_wait(WebDriverSession& page, std::string const& command, Json const& args,
                     std::chrono::milliseconds bound) {
    // The script does not wait for the promise: it returns the number of a slot at once, and the
    // handlers fill that slot later. The slots live on window, so loading another page in between
    // discards them.
    auto call = page.run(R"(
        const [command, args] = arguments;
        window.__answers = window.__answers || [];
        const call = window.__answers.length;
        window.__answers.push(null);
        window.__ZANDREL__.invoke(command, args).then(
            (value) => { window.__answers[call] = { ok: true, value }; },
            (value) => { window.__answers[call] = { ok: false, value }; });
        return call;
    )",
                         Json::array({command, args}));
    Json answer;
    bool answered = eventually(
        [&] {
            answer = page.run("return window.__answers[arguments[0]];", Json::array({call}));
            // A null slot is still pending; an answer is an object even when the command's own
            // value is null.
            return !answer.is_null();
        },
        bound);
    if (!answered) throw std::runtime_error(command + " gave no answer");
    return answer;
}

}  // namespace e2e
