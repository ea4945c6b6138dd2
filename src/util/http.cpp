/*
 * Sends HTTP requests through a reused libcurl handle and follows redirects itself. Each kind of
 * request ends up in `perform`, which loops once per hop: it checks the URL against the policy,
 * sets the handle up afresh, runs the transfer, then returns or moves on to the next URL. While
 * curl runs, `on_header` collects the response head in a Transfer and `on_body` passes chunks to a
 * sink, which gathers them in memory, hands them to a handler or writes them to a file. A sink
 * that returns false ends the transfer without an error from `perform`, and the caller of
 * `perform` decides what the stop meant.
 */
#include "util/http.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "util/crypto.hpp"
#include "util/fd.hpp"

namespace util {

// Lives on the heap behind the client's pointer, so the address of `error`, which curl is given to
// write into, stays the same when the client is moved.
struct HttpClient::Handle {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

namespace {

constexpr std::string_view request_failed = "request failed: ";

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which a plain
               // char above 127 can have.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Returns an empty string both for a missing part and for an error. The text belongs to curl, so
// it is copied and then released with curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// A URL parsed by curl itself, so the host the policy checks is the host curl connects to.
struct Target {
    CurlUrl url;
    std::string text;
    std::string scheme;
    std::string host;  // IPv6 without brackets
    std::string origin;
    bool loopback = false;
};

Result<Target> check_target(std::string const& text, TransportPolicy policy, std::string_view refusal) {
    CurlUrl url(curl_url());
    if (!url) throw std::bad_alloc();
    // With no flags set, curl guesses no scheme, so "example.com/x" is refused here instead of
    // being taken as http.
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return std::unexpected("invalid URL \"" + text + "\": " + curl_url_strerror(rc));
    }
    Target target;
    target.scheme = url_part(url.get(), CURLUPART_SCHEME);
    target.host = url_part(url.get(), CURLUPART_HOST);
    // "[::1]" becomes "::1" for the loopback check; the origin and the messages keep the brackets.
    if (target.host.size() >= 2 && target.host.front() == '[')
        target.host = target.host.substr(1, target.host.size() - 2);
    std::string const port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    target.origin = target.scheme + "://" + url_part(url.get(), CURLUPART_HOST) + ":" + port;
    target.loopback = is_loopback_host(target.host);
    // Refusals show the scheme and host only, leaving out the user info, path and query of the
    // URL.
    std::string const shown = target.scheme + "://" + url_part(url.get(), CURLUPART_HOST);
    if (target.scheme != "http" && target.scheme != "https") {
        return std::unexpected(std::string(refusal) + " " + shown + ": only http and https are supported");
    }
    if (policy == TransportPolicy::https_only_except_loopback && target.scheme == "http" && !target.loopback) {
        return std::unexpected(std::string(refusal) + " " + shown +
                               ": plain http is only allowed to a loopback address (127.0.0.0/8, ::1, localhost)");
    }
    if (policy == TransportPolicy::https_only && target.scheme != "https") {
        return std::unexpected(std::string(refusal) + " " + shown + ": only https is allowed");
    }
    target.text = url_part(url.get(), CURLUPART_URL);
    target.url = std::move(url);
    return target;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the body of the final response goes; false stops the transfer.
using BodySink = std::function<bool(long status, std::string_view chunk)>;

// What the two callbacks share during one hop. Each hop gets a new one, so headers of a redirect
// never mix with those of the response after it.
struct Transfer {
    Redirects redirects = Redirects::follow;
    BodySink const* sink = nullptr;
    HeadHandler const* on_head = nullptr;
    long status = 0;
    HttpHeaders headers;
    bool discard_body = false;
    bool stopped = false;
};

// Curl calls this once per header line, with the line ending included and no terminating zero. A
// status line starts a new head, a blank line ends it, and lines with a colon in between are
// stored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 100 Continue, for instance): forget the last one.
        auto space = line.find(' ');
        // Takes the three characters after the first space, so both "HTTP/1.1 404 Not Found" and
        // "HTTP/2 404" give 404.
        transfer.status =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        transfer.headers.clear();
        transfer.discard_body = false;
    } else if (line.empty()) {
        // Only a redirect that will be followed loses its body. Under Redirects::refuse, or
        // without a Location header, the 3xx response is treated as final and its body reaches the
        // sink.
        transfer.discard_body = transfer.redirects == Redirects::follow && is_redirect(transfer.status) &&
                                find_header(transfer.headers, "Location").has_value();
        // An interim 1xx response is followed by the real one.
        if (!transfer.discard_body && transfer.status >= 200 && transfer.on_head && *transfer.on_head) {
            (*transfer.on_head)(transfer.status, transfer.headers);
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    // Any other count would make curl abort the transfer.
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    // Claiming the whole chunk lets the transfer run to its end even though the bytes are thrown
    // away.
    if (transfer.discard_body) return length;
    if (!(*transfer.sink)(transfer.status, std::string_view(data, length))) {
        // Curl reports this only as a write error; the flag is what lets `perform` tell a wanted
        // stop from a real failure.
        transfer.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

struct Exchange {
    long status = 0;
    HttpHeaders headers;
    std::string url;
    bool stopped = false;
};

std::string curl_failure(CURLcode code, char const* detail) {
    std::string text = std::string("request failed: ") + curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') text += " (" + std::string(trim(detail)) + ")";
    return text;
}

// Needs a local named `curl` and an enclosing function that returns a Result. The do/while makes
// each use a single statement, so it also works after an `if` without braces.
#define ZANDREL_SETOPT(option, value)                                                                    \
    do {                                                                                                 \
        if (CURLcode rc_ = curl_easy_setopt(curl, option, value); rc_ != CURLE_OK) {                     \
            return std::unexpected(std::string("failed to set up request: ") + curl_easy_strerror(rc_)); \
        }                                                                                                \
    } while (false)

// Runs the request hop by hop until a final response, a stop by the sink or an error. Method,
// body, headers and URL are copied first because redirects rewrite them, while the caller's
// request stays as it was.
Result<Exchange> perform(HttpClient::Handle& handle, HttpOptions const& options, HttpRequest const& request,
                         BodySink const& sink, HeadHandler const* on_head = nullptr) {
    using Clock = std::chrono::steady_clock;
    // Fixed once for all hops: with a limit of 30000 ms and 12000 ms spent on the first hop, the
    // second gets at most 18000.
    auto const deadline = Clock::now() + options.total_timeout;
    CURL* curl = handle.curl;

    std::string method = request.method.empty() ? "GET" : request.method;
    // The comparisons further down expect capitals, so "post" has to become "POST" here.
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string body = request.body;
    HttpHeaders headers = request.headers;
    std::string url = request.url;
    std::string first_origin;

    for (int hop = 0;; ++hop) {
        auto target =
            check_target(url, options.policy, hop == 0 ? "refused to connect to" : "refused to follow redirect to");
        if (!target) return std::unexpected(target.error());
        if (hop == 0) {
            first_origin = target->origin;
        } else if (target->origin != first_origin) {
            // Credentials meant for one origin never travel to another.
            std::erase_if(headers, [](HttpHeader const& header) {
                return same_name(header.name, "Authorization") || same_name(header.name, "Cookie");
            });
        }

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Zero must not get through, since curl reads a timeout of 0 as no limit. The cast rounds
        // down, so less than one millisecond left also counts as expired.
        if (left <= std::chrono::milliseconds(0)) {
            return std::unexpected(std::string("request failed: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        }

        // Clears what the last hop or request set, such as a custom verb or a body, but keeps open
        // connections for reuse.
        curl_easy_reset(curl);
        handle.error[0] = '\0';
        CurlList header_list;
        auto add_header = [&](std::string const& line) {
            curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
            if (!grown) throw std::bad_alloc();
            (void)header_list.release();
            header_list.reset(grown);
        };
        for (auto const& header : headers) {
            // A User-Agent line in the list would override the one set through CURLOPT_USERAGENT.
            if (same_name(header.name, "User-Agent")) continue;
            // To curl, "X-Name:" means leave this header out, while "X-Name;" sends it with an
            // empty value.
            add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
        }
        add_header("Expect:");  // no 100-continue pause before sending a body

        Transfer transfer;
        transfer.redirects = options.redirects;
        transfer.sink = &sink;
        transfer.on_head = on_head;

        ZANDREL_SETOPT(CURLOPT_CURLU, target->url.get());
        // Keeps curl from using signals for timeouts, which would not suit a program with several
        // threads.
        ZANDREL_SETOPT(CURLOPT_NOSIGNAL, 1L);
        ZANDREL_SETOPT(CURLOPT_ERRORBUFFER, handle.error);
        ZANDREL_SETOPT(CURLOPT_USERAGENT, options.user_agent.c_str());
        ZANDREL_SETOPT(CURLOPT_PROTOCOLS_STR, "http,https");
        // Curl must not follow redirects on its own, or they would skip `check_target` and the
        // dropping of credentials.
        ZANDREL_SETOPT(CURLOPT_FOLLOWLOCATION, 0L);
        ZANDREL_SETOPT(CURLOPT_SSL_VERIFYPEER, 1L);
        ZANDREL_SETOPT(CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.trusted_authorities) {
            ZANDREL_SETOPT(CURLOPT_CAINFO, options.trusted_authorities->c_str());
            // Clears the default certificate directory too, which could otherwise add authorities
            // beyond the given file.
            ZANDREL_SETOPT(CURLOPT_CAPATH, static_cast<char const*>(nullptr));
        }
        ZANDREL_SETOPT(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
        ZANDREL_SETOPT(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        ZANDREL_SETOPT(CURLOPT_HTTPHEADER, header_list.get());
        ZANDREL_SETOPT(CURLOPT_HEADERFUNCTION, on_header);
        ZANDREL_SETOPT(CURLOPT_HEADERDATA, &transfer);
        ZANDREL_SETOPT(CURLOPT_WRITEFUNCTION, on_body);
        ZANDREL_SETOPT(CURLOPT_WRITEDATA, &transfer);
        // The "*" matches every host, which also overrides a proxy taken from the environment.
        if (target->loopback) ZANDREL_SETOPT(CURLOPT_NOPROXY, "*");
        // In the GET and HEAD branches `body` is not passed to curl, so a body given with those
        // methods is not sent.
        if (method == "GET") {
            ZANDREL_SETOPT(CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            ZANDREL_SETOPT(CURLOPT_NOBODY, 1L);
        } else {
            // Setting POSTFIELDS already selects POST; for a method such as PUT only the verb is
            // replaced, and the body travels the same way.
            if (method != "POST") ZANDREL_SETOPT(CURLOPT_CUSTOMREQUEST, method.c_str());
            // The explicit size allows zero bytes inside the body. Curl keeps the pointer without
            // copying, so `body` must stay unchanged until the transfer ends.
            ZANDREL_SETOPT(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            ZANDREL_SETOPT(CURLOPT_POSTFIELDS, body.data());
        }

        CURLcode code = curl_easy_perform(curl);
        // The parsed URL dies with this hop; the handle must not keep pointing at it.
        curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
        // Must be tested before `code`, because a stop by the sink also makes curl return an
        // error.
        if (transfer.stopped) {
            return Exchange{transfer.status, std::move(transfer.headers), target->text, true};
        }
        if (code != CURLE_OK) return std::unexpected(curl_failure(code, handle.error));

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        // With its own following switched off, curl gives the address it would go to next, already
        // resolved against the current URL if Location was relative.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        if (!transfer.discard_body || next == nullptr) {
            return Exchange{status, std::move(transfer.headers), target->text, false};
        }
        // With a limit of 10, hops 0 to 10 may run, which is 11 requests; a redirect answered to
        // the last one fails. A limit of 0 fails on the first redirect.
        if (hop >= options.max_redirects) {
            return std::unexpected("request failed: more than " + std::to_string(options.max_redirects) + " redirects");
        }
        // As browsers do: 303 turns into GET, and so do 301 and 302 after a POST;
        // 307 and 308 repeat the request as it was.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            std::erase_if(headers, [](HttpHeader const& header) {
                return same_name(header.name, "Content-Type") || same_name(header.name, "Content-Length");
            });
        }
        // The text belongs to the curl handle, so it is copied before the next hop resets it.
        url = next;
    }
}

#undef ZANDREL_SETOPT

std::string status_failure(std::string_view prefix, long status) {
    return std::string(prefix) + "server answered with HTTP status " + std::to_string(status);
}

}  // namespace

std::optional<std::string> find_header(HttpHeaders const& headers, std::string_view name) {
    for (auto const& header : headers) {
        if (same_name(header.name, name)) return header.value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle, HttpOptions options)
    : handle_(std::move(handle)), options_(options) {}
// The move members and the destructor are defaulted here, where Handle is complete, because the
// unique_ptr needs its full type to delete it. A moved-from client has no handle and must not send
// until it is assigned again.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpOptions options) {
    static std::once_flag global_init;
    static CURLcode global_result = CURLE_OK;
    // Global setup runs once per process, even when threads create their first clients together.
    // Its result is kept, so after a failure every later `create` fails the same way.
    std::call_once(global_init, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_result != CURLE_OK) {
        return std::unexpected(std::string("failed to create HTTP client: ") + curl_easy_strerror(global_result));
    }
    // Zero would not mean "at once" to curl: it selects the default connect limit and no total
    // limit.
    if (options.connect_timeout <= std::chrono::milliseconds(0) ||
        options.total_timeout <= std::chrono::milliseconds(0)) {
        return std::unexpected(std::string("failed to create HTTP client: time limits must be positive"));
    }
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (!handle->curl) return std::unexpected(std::string("failed to create HTTP client: curl could not start"));
    return HttpClient(std::move(handle), options);
}

// Collects the whole body in memory before returning. The status is judged only afterwards, so
// under HttpErrors::fail the body of a failed response is dropped.
Result<HttpResponse> HttpClient::send(HttpRequest const& request) {
    HttpResponse response;
    BodySink sink = [&](long, std::string_view chunk) {
        response.body += chunk;
        return true;
    };
    auto exchange = perform(*handle_, options_, request, sink);
    if (!exchange) return std::unexpected(exchange.error());
    response.status = exchange->status;
    response.headers = std::move(exchange->headers);
    response.url = std::move(exchange->url);
    if (options_.http_errors == HttpErrors::fail && !response.ok()) {
        return std::unexpected(status_failure("request failed: ", response.status));
    }
    return response;
}

Result<HttpResponse> HttpClient::get(std::string_view url, HttpHeaders headers) {
    return send(HttpRequest{"GET", std::string(url), std::move(headers), {}});
}

Result<HttpResponse> HttpClient::get_json(std::string_view url, HttpHeaders headers) {
    headers.push_back({"Accept", "application/json"});
    return get(url, std::move(headers));
}

Result<HttpResponse> HttpClient::post_form(std::string_view url, QueryPairs const& form, HttpHeaders headers) {
    headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    return send(HttpRequest{"POST", std::string(url), std::move(headers), form_encode(form, SpaceEncoding::plus)});
}

Result<HttpResponse> HttpClient::post_json(std::string_view url, Json const& body, HttpHeaders headers) {
    headers.push_back({"Content-Type", "application/json"});
    headers.push_back({"Accept", "application/json"});
    return send(HttpRequest{"POST", std::string(url), std::move(headers), dump_compact(body)});
}

Result<StreamOutcome> HttpClient::stream(HttpRequest const& request, ChunkHandler const& on_chunk,
                                         HeadHandler const& on_head) {
    StreamOutcome outcome;
    // The status picks the destination of each chunk: 2xx bytes go to the handler, others pile up
    // in `error_body`, and only the handler can stop the transfer.
    BodySink sink = [&](long status, std::string_view chunk) {
        if (status < 200 || status >= 300) {
            outcome.error_body += chunk;
            return true;
        }
        return on_chunk(chunk) == StreamControl::keep_going;
    };
    auto exchange = perform(*handle_, options_, request, sink, &on_head);
    if (!exchange) return std::unexpected(exchange.error());
    outcome.status = exchange->status;
    outcome.headers = std::move(exchange->headers);
    outcome.url = std::move(exchange->url);
    outcome.end = exchange->stopped ? StreamOutcome::End::stopped : StreamOutcome::End::complete;
    if (options_.http_errors == HttpErrors::fail && (outcome.status < 200 || outcome.status >= 300)) {
        return std::unexpected(status_failure("request failed: ", outcome.status));
    }
    return outcome;
}

// Keeps the unfinished end of each chunk in `partial` until its line feed arrives. Chunks "a\r\nb"
// and "c\nd" hand over "a", then "bc", and "d" once the transfer is complete.
Result<StreamOutcome> HttpClient::stream_lines(HttpRequest const& request, LineHandler const& on_line,
                                               HeadHandler const& on_head) {
    std::string partial;
    bool stopped = false;
    auto emit = [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (on_line(line) == StreamControl::stop) stopped = true;
        return !stopped;
    };
    auto on_chunk = [&](std::string_view chunk) {
        partial += chunk;
        std::size_t start = 0;
        for (auto feed = partial.find('\n'); feed != std::string::npos; feed = partial.find('\n', start)) {
            bool more = emit(std::string_view(partial).substr(start, feed - start));
            start = feed + 1;
            if (!more) break;
        }
        // Erasing once after the loop keeps the views passed to `emit` valid and avoids shifting
        // the buffer for each line.
        partial.erase(0, start);
        return stopped ? StreamControl::stop : StreamControl::keep_going;
    };
    auto outcome = stream(request, on_chunk, on_head);
    if (!outcome) return outcome;
    // The rest counts as a last line only after a complete 2xx response. After a stop, `partial`
    // may still hold lines that the handler did not want.
    if (outcome->end == StreamOutcome::End::complete && outcome->status >= 200 && outcome->status < 300 &&
        !partial.empty()) {
        if (!emit(partial)) outcome->end = StreamOutcome::End::stopped;
    }
    return outcome;
}

Result<DownloadOutcome> HttpClient::download_to_file(std::string_view url, std::filesystem::path const& path,
                                                     HttpHeaders headers, DownloadCheck const& check) {
    auto fail = [](std::string const& cause) -> Result<DownloadOutcome> {
        return std::unexpected("download failed: " + cause);
    };
    auto noise = random_bytes(8);
    if (!noise) return fail(noise.error());
    std::filesystem::path partial = path;
    partial.replace_filename("." + path.filename().string() + "." + hex_encode(*noise) + ".part");
    Fd file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) return fail("failed to create " + partial.string() + ": " + system_error_text(errno));
    // Set up only after the open succeeded, so it never deletes a file that this call did not
    // create. It refers to `partial`, which is declared earlier and so outlives it.
    struct PartialFile {
        std::filesystem::path const& path;
        bool keep = false;
        ~PartialFile() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{partial};

    Sha256 hash;
    std::uint64_t size = 0;
    std::string write_error;
    // Returns false in two cases, a status outside 2xx and a failed write. `perform` reports both
    // as a plain stop, so `write_error` and the status are checked afterwards to tell them apart.
    BodySink sink = [&](long status, std::string_view chunk) {
        if (status < 200 || status >= 300) return false;  // the status says it all
        if (auto written = write_all(file.get(), chunk); !written) {
            write_error = written.error();
            return false;
        }
        // Hash and size advance only after the chunk is written, so both describe the bytes in the
        // file.
        hash.update(chunk);
        size += chunk.size();
        return true;
    };
    auto exchange = perform(*handle_, options_, HttpRequest{"GET", std::string(url), std::move(headers), {}}, sink);
    if (!exchange) {
        // "download failed: " replaces the generic "request failed: ".
        std::string_view cause = exchange.error();
        if (cause.starts_with(request_failed)) cause.remove_prefix(request_failed.size());
        return fail(std::string(cause));
    }
    if (!write_error.empty()) return fail("failed to write " + partial.string() + ": " + write_error);
    if (exchange->status < 200 || exchange->status >= 300) {
        if (check) {
            // The check may replace the error with its own; if it accepts, the download still
            // fails with the status text below.
            if (auto refused = check(DownloadOutcome{exchange->status, 0, {}, exchange->url}); !refused)
                return std::unexpected(refused.error());
        }
        return fail(status_failure("", exchange->status));
    }
    // If the flush fails, `release` is not reached and the Fd still closes the file. Both steps
    // come before the rename, so `path` never gets a file whose write errors are still unknown.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        return fail("failed to write " + partial.string() + ": " + system_error_text(errno));
    }
    DownloadOutcome outcome{exchange->status, size, hex_encode(hash.finish()), std::move(exchange->url)};
    // Last chance to refuse: the file is complete but still under its temporary name, and
    // returning here lets `cleanup` delete it.
    if (check) {
        if (auto refused = check(outcome); !refused) return std::unexpected(refused.error());
    }
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        return fail("failed to move download to " + path.string() + ": " + system_error_text(errno));
    }
    // After the rename the temporary name is gone, so there is nothing left to unlink.
    cleanup.keep = true;
    return outcome;
}

}  // namespace util
