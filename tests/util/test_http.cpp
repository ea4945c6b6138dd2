/*
 * Runs the HTTP client against small servers on the local machine, whose handlers get each request
 * and write the reply, sometimes as raw bytes to produce odd framing. Tests then look at both
 * ends: the result the client returns, and the requests the server recorded. Three outcomes are
 * kept apart throughout: a transport or policy failure is an error, a status outside 200-299 is
 * usually data, and a stream or download adds its own rules on top. The certificate test differs
 * in that it starts an external TLS server process. Ports are chosen at run time, so URLs are
 * built from the server object.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "local_http_server.hpp"
#include "temp_folder.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/http.hpp"
#include "util/process.hpp"

using namespace std::chrono_literals;
using util_test::Connection;
using util_test::http_response;
using util_test::LocalHttpServer;
using util_test::ReceivedRequest;

namespace {

// The error of a result, or "" when it succeeded.
template <class T>
std::string error_text(std::expected<T, std::string> const& result) {
    // The empty string stands for success, which lets one equality check report an unexpected
    // success and a wrong error alike.
    return result ? std::string() : result.error();
}

// Builds a client or throws. The fatal test assertions need a function returning void, so an
// exception is used here; the test framework reports it as a failure of the running test.
util::HttpClient client(util::HttpOptions options = {}) {
    auto made = util::HttpClient::create(options);
    if (!made) throw std::runtime_error(made.error());
    // The result is a named local, so its content has to be moved out explicitly; returning it
    // plainly would ask for a copy.
    return std::move(*made);
}

// Answers every request with its own method, target and body, as JSON.
void echo(ReceivedRequest const& request, Connection& connection) {
    util::Json reply = {{"method", request.method}, {"target", request.target}, {"body", request.body}};
    connection.send(http_response(200, util::dump_compact(reply), {{"Content-Type", "application/json"}}));
}

}  // namespace

TEST(Http, GetReturnsStatusHeadersAndBodyWithOurUserAgent) {
    LocalHttpServer server([](ReceivedRequest const&, Connection& connection) {
        // Length 7 keeps the zero byte and the invalid UTF-8 byte in the body, so the later
        // comparison shows that bodies are handled as bytes and not as text.
        connection.send(http_response(200, std::string("bytes\0\xff", 7), {{"X-Thing", "42"}}));
    });
    auto http = client();
    // The caller's User-Agent is expected to lose against the client's own, while the unrelated
    // header passes through.
    auto response = http.get(server.url("/file?x=1"), {{"User-Agent", "something-else"}, {"X-Asked", "yes"}});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->ok());
    EXPECT_EQ(response->body, std::string("bytes\0\xff", 7));
    // The server sent "X-Thing", so this lookup also shows that header names match regardless of
    // case.
    EXPECT_EQ(response->header("x-thing"), "42");
    EXPECT_EQ(response->url, server.url("/file?x=1"));
    auto seen = server.requests();
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/file?x=1");
    EXPECT_EQ(seen[0].header("User-Agent"), "Zandrel/desktop");
    EXPECT_EQ(seen[0].header("X-Asked"), "yes");
}

TEST(Http, NonSuccessStatusIsDataUnlessAskedToFail) {
    LocalHttpServer server(
        [](ReceivedRequest const&, Connection& connection) { connection.send(http_response(404, "not here")); });
    auto as_data = client().get(server.url("/missing"));
    ASSERT_TRUE(as_data.has_value()) << as_data.error();
    EXPECT_EQ(as_data->status, 404);
    EXPECT_FALSE(as_data->ok());
    EXPECT_EQ(as_data->body, "not here");

    // The same reply becomes an error under this option, and the body is no longer available to
    // the caller.
    auto failing = client({.http_errors = util::HttpErrors::fail}).get(server.url("/missing"));
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error(), "request failed: server answered with HTTP status 404");
}

TEST(Http, PostsFormsAndJson) {
    LocalHttpServer server(echo);
    auto http = client();
    auto form =
        http.post_form(server.url("/token"), {{"grant_type", "authorization_code"}, {"code", "a b&c=d"}, {"v", "~"}});
    ASSERT_TRUE(form.has_value()) << form.error();
    // Form encoding turns a space into "+", and "&" and "=" inside a value into %26 and %3D, so "a
    // b&c=d" cannot be taken for extra fields. The tilde is escaped too, and fields keep the order
    // given.
    EXPECT_EQ(form->json().value()["body"], "grant_type=authorization_code&code=a+b%26c%3Dd&v=%7E");

    auto json = http.post_json(server.url("/api"), util::Json{{"name", "llama"}, {"stream", true}});
    ASSERT_TRUE(json.has_value()) << json.error();
    auto reply = json->json();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["method"], "POST");
    // The JSON body is sent in compact form with its keys in the order they were written.
    EXPECT_EQ((*reply)["body"], R"({"name":"llama","stream":true})");

    auto got = http.get_json(server.url("/tags"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->json().value()["method"], "GET");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[2].header("Accept"), "application/json");
    // No Expect header may go out with a JSON post, so the body does not depend on an interim
    // answer from the server.
    EXPECT_FALSE(seen[1].header("Expect").has_value());
}

TEST(Http, SendsOtherMethodsWithTheirBodies) {
    LocalHttpServer server(echo);
    auto http = client();
    for (std::string method : {"PUT", "DELETE", "PATCH"}) {
        // The general call takes method, URL, headers and body in that order. DELETE is included
        // because it must carry its body like the others.
        auto response = http.send({method, server.url("/thing"), {}, "payload"});
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->json().value()["method"], method);
        EXPECT_EQ(response->json().value()["body"], "payload");
    }
    // The handler builds a JSON reply for HEAD as well, yet the response must end with an empty
    // body and must not wait for one.
    auto head = http.send({"HEAD", server.url("/thing"), {}, {}});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
}

TEST(Http, TransportPolicyRefusesPlainHttpBeyondLoopbackBeforeConnecting) {
    auto http = client();
    // Each case pairs a URL with the exact error. The texts hold just scheme and host: path, query
    // and port are dropped, so the query value in the first case does not reach a message or log.
    struct Case {
        std::string url;
        std::string error;
    };
    // The second case begins like a loopback address but is an ordinary host name, so a prefix
    // comparison would wrongly accept it. The third shows the scheme being compared and printed in
    // lower case. The fifth has no host, leaving nothing after the slashes.
    Case const cases[] = {
        {"http://example.test/path?token=secret",
         "refused to connect to http://example.test: plain http is only allowed to a loopback address (127.0.0.0/8, "
         "::1, localhost)"},
        {"http://127.0.0.1.example.test/",
         "refused to connect to http://127.0.0.1.example.test: plain http is only allowed to a loopback address "
         "(127.0.0.0/8, ::1, localhost)"},
        {"HTTP://10.0.0.1:8080/",
         "refused to connect to http://10.0.0.1: plain http is only allowed to a loopback address (127.0.0.0/8, ::1, "
         "localhost)"},
        {"ftp://127.0.0.1/file", "refused to connect to ftp://127.0.0.1: only http and https are supported"},
        {"file:///etc/passwd", "refused to connect to file://: only http and https are supported"},
        {"not a url", "invalid URL \"not a url\": Bad scheme"},
    };
    for (auto const& c : cases) {
        auto response = http.get(c.url);
        // These errors come from the policy or the URL parser. A name lookup or connection attempt
        // would give a different text, so the exact match also shows that neither came first.
        ASSERT_FALSE(response.has_value()) << c.url;
        EXPECT_EQ(response.error(), c.error);
    }
}

TEST(Http, LoopbackHostsAreReachableOverPlainHttp) {
    LocalHttpServer server(echo);
    // Both policies must let loopback through; the permissive one is run too, so that it is not
    // stricter by accident.
    for (auto policy : {util::TransportPolicy::https_only_except_loopback, util::TransportPolicy::any}) {
        auto http = client({.policy = policy});
        for (std::string host : {"127.0.0.1", "localhost"}) {
            auto response = http.get("http://" + host + ":" + std::to_string(server.port()) + "/x");
            ASSERT_TRUE(response.has_value()) << host << ": " << response.error();
            EXPECT_EQ(response->status, 200);
        }
    }
}

TEST(Http, FollowsRedirectsTheWayBrowsersDo) {
    LocalHttpServer server([](ReceivedRequest const& request, Connection& connection) {
        if (request.target.starts_with("/to/")) {
            // Skips the four characters of "/to/", so "/to/302" gives "302". The path thus picks
            // the status and one handler serves every case.
            std::string status = request.target.substr(4);
            connection.send(http_response(std::stoi(status), "moving", {{"Location", "/landed"}}));
        } else {
            echo(request, connection);
        }
    });
    auto http = client();
    // The first two fields describe the request sent, the last two what the echo at "/landed" must
    // have received.
    struct Case {
        int status;
        std::string method;
        std::string landed_method;
        std::string landed_body;
    };
    // After 301, 302 and 303 a POST turns into a GET and loses its body. 307 and 308 repeat method
    // and body. 303 turns PUT into GET as well.
    Case const cases[] = {
        {301, "GET", "GET", ""},    {302, "GET", "GET", ""},    {303, "GET", "GET", ""},
        {301, "POST", "GET", ""},   {302, "POST", "GET", ""},   {303, "POST", "GET", ""},
        {307, "POST", "POST", "b"}, {308, "POST", "POST", "b"}, {303, "PUT", "GET", ""},
    };
    for (auto const& c : cases) {
        auto response =
            http.send({c.method, server.url("/to/" + std::to_string(c.status)), {}, c.method == "GET" ? "" : "b"});
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->status, 200) << c.status;
        // The response reports the address it finally came from, not the one asked for.
        EXPECT_EQ(response->url, server.url("/landed"));
        auto reply = response->json().value();
        EXPECT_EQ(reply["method"], c.landed_method) << c.status << " " << c.method;
        EXPECT_EQ(reply["body"], c.landed_body) << c.status << " " << c.method;
    }

    // With redirects refused, the 302 is handed back as data with its Location and body, so the
    // caller can act on it.
    auto refused = client({.redirects = util::Redirects::refuse}).get(server.url("/to/302"));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(refused->status, 302);
    EXPECT_EQ(refused->header("Location"), "/landed");
    EXPECT_EQ(refused->body, "moving");
}

TEST(Http, RedirectsPassThePolicyAndAreLimited) {
    LocalHttpServer server([](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/away") {
            // This address lies in a range reserved for documentation. The policy has to stop the
            // redirect before any connection, otherwise the test would hang or fail with another
            // text.
            connection.send(http_response(302, "", {{"Location", "http://192.0.2.1/stolen"}}));
        } else {
            connection.send(http_response(302, "", {{"Location", "/loop"}}));
        }
    });
    auto away = client().get(server.url("/away"));
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error(),
              "refused to follow redirect to http://192.0.2.1: plain http is only allowed to a loopback address "
              "(127.0.0.0/8, ::1, localhost)");

    auto loop = client({.max_redirects = 3}).get(server.url("/loop"));
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error(), "request failed: more than 3 redirects");
    // One request for "/away", then four for the loop: the first plus the three redirects allowed.
    // The fourth redirect answer raises the error without another request.
    EXPECT_EQ(server.requests().size(), 1u + 4u);
}

TEST(Http, CredentialsDoNotFollowARedirectToAnotherOrigin) {
    // Declared before the redirecting server because that server's handler refers to it; locals
    // are destroyed in reverse order, so it outlives the handler.
    LocalHttpServer other(echo);
    LocalHttpServer server([&](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/same") {
            connection.send(http_response(302, "", {{"Location", "/final"}}));
        } else if (request.target == "/elsewhere") {
            connection.send(http_response(302, "", {{"Location", other.url("/final")}}));
        } else {
            echo(request, connection);
        }
    });
    // Two headers that carry credentials and one that does not. The last must survive both
    // redirects, showing that headers are filtered by name and not dropped as a whole.
    util::HttpHeaders const credentials = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"X-Keep", "k"}};
    auto http = client();
    ASSERT_TRUE(http.get(server.url("/same"), credentials).has_value());
    ASSERT_TRUE(http.get(server.url("/elsewhere"), credentials).has_value());

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);  // "/same", "/final", "/elsewhere"
    // Index 1 is the request that followed the redirect within the same server, where the
    // credentials are still expected.
    auto same = seen[1];
    EXPECT_EQ(same.target, "/final");
    EXPECT_EQ(same.header("Authorization"), "Bearer secret");
    ASSERT_EQ(other.requests().size(), 1u);
    auto moved = other.requests()[0];
    EXPECT_FALSE(moved.header("Authorization").has_value());
    EXPECT_FALSE(moved.header("Cookie").has_value());
    EXPECT_EQ(moved.header("X-Keep"), "k");
}

TEST(Http, TransportFailuresAreErrors) {
    auto refused = client().get("http://127.0.0.1:" + std::to_string(util_test::unused_port()) + "/");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("request failed: Couldn't connect to server")) << refused.error();

    // The handler keeps the connection open without a reply, until the server shuts down. Watching
    // that flag is what lets the server's shutdown finish.
    LocalHttpServer silent([](ReceivedRequest const&, Connection& connection) {
        while (!connection.server_stopping()) std::this_thread::sleep_for(10ms);  // never answers
    });
    auto started = std::chrono::steady_clock::now();
    auto slow = client({.total_timeout = 300ms}).get(silent.url("/"));
    ASSERT_FALSE(slow.has_value());
    EXPECT_TRUE(slow.error().starts_with("request failed: Timeout was reached")) << slow.error();
    // A loose upper bound, far above the 300 ms limit, so a slow machine does not fail the test
    // while a timeout that is ignored still does.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(Http, StreamsChunksAndLinesAndCanStop) {
    LocalHttpServer server([](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/fail") {
            connection.send(http_response(500, "{\"error\":\"boom\"}"));
            return;
        }
        // Lines split across writes, one with CRLF, the last without a line end.
        connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // The pieces cut through keys and values, so lines must be joined across reads. The lone
        // "\n" follows a finished line and therefore makes an empty one. The pause makes it likely
        // that the pieces arrive separately.
        for (std::string piece :
             {"{\"status\":\"pull", "ing\"}\n{\"sta", "tus\":\"verifying\"}\r\n", "\n", "{\"status\":\"success\"}"}) {
            connection.send(piece);
            std::this_thread::sleep_for(20ms);
        }
    });
    auto http = client();
    std::vector<std::string> lines;
    auto all = http.stream_lines({"GET", server.url("/pull"), {}, {}}, [&](std::string_view line) {
        lines.emplace_back(line);
        return util::StreamControl::keep_going;
    });
    ASSERT_TRUE(all.has_value()) << all.error();
    // The handler did not ask to stop, so the stream ends as complete, which includes the last
    // line although no line end follows it.
    EXPECT_EQ(all->end, util::StreamOutcome::End::complete);
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"status":"pulling"})", R"({"status":"verifying"})", "",
                                               R"({"status":"success"})"}));

    lines.clear();
    // The handler stops at the second line. That line has been delivered already, so two are
    // recorded and the two after it are not.
    auto stopped = http.stream_lines({"GET", server.url("/pull"), {}, {}}, [&](std::string_view line) {
        lines.emplace_back(line);
        return line.find("verifying") != std::string_view::npos ? util::StreamControl::stop
                                                                : util::StreamControl::keep_going;
    });
    // Stopping on purpose is a success with its own end value, so callers can tell it from a
    // broken connection.
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->end, util::StreamOutcome::End::stopped);
    EXPECT_EQ(lines.size(), 2u);

    std::string chunks;
    auto failed = http.stream({"GET", server.url("/fail"), {}, {}}, [&](std::string_view chunk) {
        chunks += chunk;
        return util::StreamControl::keep_going;
    });
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(chunks, "");  // an error body is not handed to the handler
    EXPECT_EQ(failed->error_body, R"({"error":"boom"})");
}

TEST(Http, StreamTellsTheFinalStatusBeforeTheBodyEvenWhenTheBodyBreaksOff) {
    LocalHttpServer server([](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/moved") {
            connection.send(http_response(302, "", {{"Location", "/lines"}}));
        } else if (request.target == "/lines") {
            // An interim 100 head precedes the real one in a single write. It must be skipped, so
            // the handler hears of 200 alone.
            connection.send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n\r\none\ntwo\n");
        } else if (request.target == "/missing") {
            connection.send(http_response(404, "no such model"));
        } else {
            // A chunked body that ends without its last chunk.
            connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\none\n\r\n");
        }
    });
    auto http = client();
    std::vector<std::string> seen;
    // Lines and heads go into the same list, so comparing that list checks their order as well as
    // their content.
    auto on_line = [&](std::string_view line) {
        seen.emplace_back(line);
        return util::StreamControl::keep_going;
    };
    auto on_head = [&](long status, util::HttpHeaders const&) { seen.push_back("head " + std::to_string(status)); };

    auto redirected = http.stream_lines({"GET", server.url("/moved"), {}, {}}, on_line, on_head);
    ASSERT_TRUE(redirected.has_value()) << redirected.error();
    // The 302 head is left out too: the handler is told of the final response after redirects,
    // once.
    EXPECT_EQ(seen, (std::vector<std::string>{"head 200", "one", "two"}));

    seen.clear();
    auto missing = http.stream_lines({"GET", server.url("/missing"), {}, {}}, on_line, on_head);
    ASSERT_TRUE(missing.has_value()) << missing.error();
    // For an error status the head is still announced, but the body goes to the outcome and not to
    // the line handler.
    EXPECT_EQ(seen, (std::vector<std::string>{"head 404"}));
    EXPECT_EQ(missing->error_body, "no such model");

    seen.clear();
    auto cut = http.stream_lines({"GET", server.url("/cut"), {}, {}}, on_line, on_head);
    // The sole chunk holds the four bytes "one\n" and the closing chunk is absent, so the transfer
    // counts as failed. What had arrived by then was delivered, so a caller may have acted on
    // lines before it sees this error.
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().starts_with("request failed: ")) << cut.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"head 200", "one"}));
}

TEST(Http, DownloadWritesTheFileAndItsChecksum) {
    std::string payload;
    // The pattern repeats every 251 bytes, which does not divide common buffer sizes. A lost block
    // of 4096 bytes, for example, would shift the rest by 80 and change both content and checksum.
    for (int i = 0; i < 3'000'000; ++i) payload += static_cast<char>(i % 251);
    LocalHttpServer server([&](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/archive.tar.gz") {
            connection.send(http_response(200, payload));
        } else if (request.target == "/moved") {
            connection.send(http_response(302, "not this", {{"Location", "/archive.tar.gz"}}));
        } else {
            connection.send(http_response(404, "missing"));
        }
    });
    util_test::TempFolder folder;
    auto http = client();
    // Both rounds write to the same path, so the second also replaces an existing file. Its
    // redirect answer has a body of its own, which must count neither in the size nor in the
    // checksum.
    for (std::string target : {"/archive.tar.gz", "/moved"}) {
        auto done = http.download_to_file(server.url(target), folder / "archive.tar.gz");
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_EQ(done->status, 200);
        EXPECT_EQ(done->size, payload.size());
        EXPECT_EQ(done->sha256_hex, util::sha256_hex(payload));
        EXPECT_EQ(util::read_file(folder / "archive.tar.gz").value(), payload);
    }

    ASSERT_TRUE(util::write_file(folder / "keep", "previous"));
    auto missing = http.download_to_file(server.url("/nothing"), folder / "keep");
    ASSERT_FALSE(missing.has_value());
    // A download treats a status outside 200-299 as an error even though this client was made with
    // the default options, and the existing file stays as it was.
    EXPECT_EQ(missing.error(), "download failed: server answered with HTTP status 404");
    EXPECT_EQ(util::read_file(folder / "keep").value(), "previous");

    auto unreachable =
        http.download_to_file("http://127.0.0.1:" + std::to_string(util_test::unused_port()) + "/x", folder / "keep");
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().starts_with("download failed: Couldn't connect to server")) << unreachable.error();

    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The list covers successful and failed downloads together, and is sorted first because
    // iteration order is not defined.
    EXPECT_EQ(names, (std::vector<std::string>{"archive.tar.gz", "keep"}));  // no partial files left
}

TEST(Http, ADownloadCheckSeesTheOutcomeBeforeTheFileTakesItsPlace) {
    std::string payload(5'000'000, 'z');
    LocalHttpServer server([&](ReceivedRequest const& request, Connection& connection) {
        if (request.target == "/archive")
            connection.send(http_response(200, payload));
        else
            connection.send(http_response(410, std::string(100'000, 'g')));
    });
    util_test::TempFolder folder;
    auto http = client();
    ASSERT_TRUE(util::write_file(folder / "keep", "previous"));

    std::vector<util::DownloadOutcome> seen;
    // A check gets the outcome and decides whether the file may take its place. This one records
    // what it saw, then rejects with a text that names the status.
    auto refuse = [&](util::DownloadOutcome const& outcome) -> Status {
        seen.push_back(outcome);
        return std::unexpected("refused " + std::to_string(outcome.status));
    };
    auto refused = http.download_to_file(server.url("/archive"), folder / "keep", {}, refuse);
    // The check's own text is returned unchanged, without a "download failed" prefix. The size and
    // checksum below are those of the full payload, so it ran after the whole body had arrived.
    EXPECT_EQ(error_text(refused), "refused 200");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, payload.size());
    EXPECT_EQ(seen[0].sha256_hex, util::sha256_hex(payload));

    // A status outside 200-299 reaches the check at once, without its body.
    seen.clear();
    auto gone = http.download_to_file(server.url("/gone"), folder / "keep", {}, refuse);
    EXPECT_EQ(error_text(gone), "refused 410");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 0u);
    EXPECT_EQ(seen[0].sha256_hex, "");
    // Accepting does not turn an error status into a success: the usual status error still
    // follows. A check can therefore add a refusal but not lift one.
    auto accept_all = [](util::DownloadOutcome const&) -> Status { return {}; };
    EXPECT_EQ(error_text(http.download_to_file(server.url("/gone"), folder / "keep", {}, accept_all)),
              "download failed: server answered with HTTP status 410");

    // Three attempts have failed by now, and the earlier content is still in place.
    EXPECT_EQ(util::read_file(folder / "keep").value(), "previous");
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"keep"});  // no partial file left

    // The same URL and target as the first attempt, now with an accepting check, so it is the
    // check's answer that decides whether the file is replaced.
    auto accepted = http.download_to_file(server.url("/archive"), folder / "keep", {}, accept_all);
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(util::read_file(folder / "keep").value(), payload);
}

TEST(Http, RefusesAServerWhoseCertificateIsNotTrusted) {
    // A real TLS server with a self-signed certificate for localhost and 127.0.0.1.
    util_test::TempFolder folder;
    util::SpawnOptions make_cert;
    make_cert.program = "/usr/bin/openssl";
    // The key is written without a passphrase so the server can start unattended. The certificate
    // names both hosts used below, so a name mismatch is not what makes the client refuse it.
    make_cert.args = {"req",
                      "-x509",
                      "-newkey",
                      "rsa:2048",
                      "-nodes",
                      "-days",
                      "1",
                      "-subj",
                      "/CN=localhost",
                      "-addext",
                      "subjectAltName=DNS:localhost,IP:127.0.0.1",
                      "-keyout",
                      "key.pem",
                      "-out",
                      "cert.pem"};
    make_cert.folder = folder.path();
    // Certificate and key must exist before the server starts, so this runs to its end first,
    // within 60 seconds. File names are relative to the temporary folder.
    auto made = util::run_captured(make_cert, 60s);
    ASSERT_TRUE(made.has_value()) << made.error();
    ASSERT_TRUE(made->status.success()) << made->standard_error;

    // The port has to be known before the start, since it goes into both the server's arguments
    // and the URLs.
    auto port = util_test::unused_port();
    util::SpawnOptions serve;
    serve.program = "/usr/bin/openssl";
    serve.args = {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", "cert.pem", "-key", "key.pem",
                  "-www",     "-quiet"};
    serve.folder = folder.path();
    serve.standard_output = util::Stdio::null;
    serve.standard_error = util::Stdio::null;
    auto server = util::spawn(serve);
    ASSERT_TRUE(server.has_value()) << server.error();

    // Wait (bounded) until it accepts connections.
    bool listening = false;
    // Starting the process does not mean it is listening yet. Up to 500 tries with 20 ms pauses
    // give it about ten seconds. Each try uses a new socket, because the state of one after a
    // failed connect is not specified.
    for (int i = 0; i < 500 && !listening; ++i) {
        util::Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!listening) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(listening);

    auto http = client();
    for (std::string host : {"127.0.0.1", "localhost"}) {
        auto response = http.get("https://" + host + ":" + std::to_string(port) + "/");
        ASSERT_FALSE(response.has_value()) << host;
        // Refusal has to come from certificate verification; a server that was not running would
        // give the "Couldn't connect" text. No response is returned in that case, not even a
        // status.
        EXPECT_TRUE(response.error().starts_with("request failed: SSL peer certificate or SSH remote key was not OK"))
            << response.error();
    }
    // The server process does not end by itself, so the test kills it, and requires that this
    // succeeds.
    ASSERT_TRUE(server->terminate(util::Termination::kill));
}
