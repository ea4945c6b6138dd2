/*
 * Speaks the W3C WebDriver protocol over libcurl, blocking until each request is answered or runs
 * into its limit. Commands go through command(), which sends them with http_request and unwraps
 * the answer's "value" or throws; close() calls http_request directly, because the answer's
 * content does not matter there. A filled id_ marks an open session that this object has to end:
 * open() sets it, a move hands it over and close() empties it.
 */
#include "e2e/webdriver.hpp"

#include <curl/curl.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace e2e {
namespace {

// libcurl may call this several times for one answer, so it appends. Returning fewer bytes than
// were given would make the transfer fail.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

HttpAnswer http_request(std::string const& method, std::string const& url, Json const& body,
                        std::string const& authority, std::chrono::seconds limit) {
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    std::string received;
    std::string sent = body.is_null() ? std::string() : body.dump();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The star turns proxies off for every host, so a proxy set in the environment cannot catch
    // these requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(limit.count()));
    if (!authority.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, authority.c_str());
    // Only a POST carries the body; with a null body it sends zero bytes. libcurl does not copy
    // POSTFIELDS, so `sent` has to live until the transfer is over.
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(sent.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    CURLcode code = curl_easy_perform(curl);
    HttpAnswer answer;
    // Has to be read before the cleanup frees the handle. An HTTP error such as 404 is no curl
    // error here: it comes back in `status` for the caller to judge.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code == CURLE_OPERATION_TIMEDOUT) throw HttpTimeout(method + " " + url + ": " + curl_easy_strerror(code));
    if (code != CURLE_OK) throw std::runtime_error(method + " " + url + ": " + curl_easy_strerror(code));
    // Without exceptions, text that is not JSON becomes a discarded value and an empty answer
    // becomes null. Neither is an object, so command() refuses both.
    answer.body = received.empty() ? Json(nullptr) : Json::parse(received, nullptr, false);
    return answer;
}

WebDriverSession WebDriverSession::open(int driver_port, std::chrono::seconds limit) {
    WebDriverSession session;
    session.base_ = "http://127.0.0.1:" + std::to_string(driver_port);
    auto created = session.command("POST", "/session", Json{{"capabilities", Json::object()}}, limit);
    // Until this line id_ is empty, so a failure before it leaves the destructor nothing to close.
    session.id_ = created.at("sessionId").get<std::string>();
    return session;
}

// The exchange surely empties the other id, which a plain move does not promise; otherwise both
// destructors could delete the same session.
WebDriverSession::WebDriverSession(WebDriverSession&& other) noexcept
    : base_(std::move(other.base_)), id_(std::exchange(other.id_, {})) {}

WebDriverSession& WebDriverSession::operator=(WebDriverSession&& other) noexcept {
    // Assigning a session to itself would otherwise close it.
    if (this != &other) {
        // A session whose driver has gone has nothing left to close.
        try {
            close();
        } catch (...) {
        }
        base_ = std::move(other.base_);
        id_ = std::exchange(other.id_, {});
    }
    return *this;
}

WebDriverSession::~WebDriverSession() {
    try {
        close();
    } catch (...) {
    }
}

void WebDriverSession::close() {
    if (id_.empty()) return;
    // Emptied before the request, so that if the request throws, the destructor does not send it
    // again.
    auto id = std::exchange(id_, {});
    (void)http_request("DELETE", base_ + "/session/" + id);
}

Json WebDriverSession::command(std::string const& method, std::string const& path, Json const& body,
                               std::chrono::seconds limit) {
    auto answer = http_request(method, base_ + path, body, {}, limit);
    // Checked before the status, because a driver error also carries its details in "value", and
    // the message below quotes them.
    if (!answer.body.is_object() || !answer.body.contains("value"))
        throw std::runtime_error(method + " " + path + ": unexpected answer " + answer.body.dump());
    auto const& value = answer.body["value"];
    if (answer.status != 200)
        throw std::runtime_error(method + " " + path + ": " + std::to_string(answer.status) + " " + value.dump());
    return value;
}

Json WebDriverSession::run_async(std::string const& script, Json const& args) {
    return command("POST", "/session/" + id_ + "/execute/async", Json{{"script", script}, {"args", args}});
}

Json WebDriverSession::run(std::string const& script, Json const& args) {
    return command("POST", "/session/" + id_ + "/execute/sync", Json{{"script", script}, {"args", args}});
}

void WebDriverSession::navigate(std::string const& url) {
    (void)command("POST", "/session/" + id_ + "/url", Json{{"url", url}});
}

std::string WebDriverSession::find_element(std::string const& path) {
    auto found = command("POST", "/session/" + id_ + "/element", Json{{"using", "xpath"}, {"value", path}});
    // The W3C key of an element reference.
    return found.at("element-6066-11e4-a52e-4f735466cecf").get<std::string>();
}

void WebDriverSession::switch_to_frame(std::string const& element) {
    (void)command("POST", "/session/" + id_ + "/frame",
                  Json{{"id", {{"element-6066-11e4-a52e-4f735466cecf", element}}}});
}

void WebDriverSession::switch_to_parent_frame() {
    (void)command("POST", "/session/" + id_ + "/frame/parent", Json::object());
}

void WebDriverSession::click(std::string const& element) {
    (void)command("POST", "/session/" + id_ + "/element/" + element + "/click", Json::object());
}

void WebDriverSession::type(std::string const& element, std::string const& text) {
    (void)command("POST", "/session/" + id_ + "/element/" + element + "/value", Json{{"text", text}});
}

void WebDriverSession::clear(std::string const& element) {
    (void)command("POST", "/session/" + id_ + "/element/" + element + "/clear", Json::object());
}

std::string WebDriverSession::screenshot() {
    // WebKit's snapshot fails now and then while a busy machine has not painted the
    // page yet ("unknown error"); the picture is evidence, not the test, so ask again.
    std::string text;
    // Up to five attempts, with pauses of 500, 1000, 1500 and 2000 ms between them; the fifth
    // failure goes to the caller. A timeout counts as a failed attempt too.
    for (int attempt = 1;; ++attempt) {
        try {
            text = command("GET", "/session/" + id_ + "/screenshot").get<std::string>();
            break;
        } catch (std::exception const&) {
            if (attempt == 5) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
        }
    }
    // Decodes base64: each character adds six bits, and a byte leaves as soon as eight are there.
    // "TWFu" gives 19, 22, 5, 46: after two characters 12 bits hold 1238, and 1238 >> 4 is 77,
    // "M", with four bits kept for the next byte; the rest yields "an".
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        // Padding and line breaks carry no bits. Bits left over at the end never reach eight and
        // are dropped.
        if (value < 0) continue;
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

std::string WebDriverSession::current_url() {
    return command("GET", "/session/" + id_ + "/url").get<std::string>();
}

}  // namespace e2e
