#pragma once

// A small W3C WebDriver client for WebKitWebDriver on 127.0.0.1.

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

namespace e2e {

using Json = nlohmann::json;

struct HttpAnswer {
    long status = 0;
    Json body;
};

// A request that got no whole answer within its limit.
struct HttpTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One request to the driver or a stand-in; the body is sent as JSON when not
// null. `authority`: a PEM file of the only authorities an https server may have.
[[nodiscard]] HttpAnswer http_request(std::string const& method, std::string const& url, Json const& body = nullptr,
                                      std::string const& authority = {},
                                      std::chrono::seconds limit = std::chrono::seconds(120));

class WebDriverSession {
public:
    // Opens a session with the application that listens for automation at
    // `target` (the driver was started with --target); throws HttpTimeout
    // when the driver has not answered within `limit`.
    static WebDriverSession open(int driver_port, std::chrono::seconds limit);
    WebDriverSession() = default;
    WebDriverSession(WebDriverSession&& other) noexcept;
    WebDriverSession& operator=(WebDriverSession&& other) noexcept;
    ~WebDriverSession();

    // Runs `script` as an async script: it ends by calling `done(value)`, the
    // last argument. Returns the value, or throws with the driver's error.
    Json run_async(std::string const& script, Json const& args = Json::array());
    Json run(std::string const& script, Json const& args = Json::array());
    void navigate(std::string const& url);
    // The first element that the XPath `path` selects; throws when none does.
    [[nodiscard]] std::string find_element(std::string const& path);
    // Later scripts and look-ups run in the frame that the iframe `element`
    // shows, until switch_to_parent_frame.
    void switch_to_frame(std::string const& element);
    void switch_to_parent_frame();
    // A click at the element's centre, as a pointer would make it.
    void click(std::string const& element);
    // Types the text into the element as a keyboard would.
    void type(std::string const& element, std::string const& text);
    // Empties an editable element.
    void clear(std::string const& element);
    // The page as PNG bytes.
    [[nodiscard]] std::string screenshot();
    [[nodiscard]] std::string current_url();
    void close();

private:
    Json command(std::string const& method, std::string const& path, Json const& body = nullptr,
                 std::chrono::seconds limit = std::chrono::seconds(120));
    std::string base_;
    std::string id_;
};

}  // namespace e2e
