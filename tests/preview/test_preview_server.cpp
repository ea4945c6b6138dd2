// The demo preview server over real sockets on 127.0.0.1: a client writes
// bytes as a browser (or a hostile page, or a stalled client) would, and reads
// what comes back until the server closes the connection.

#include "preview/demo_server_state.hpp"
#include "preview/preview_connections.hpp"
#include "preview/preview_request.hpp"
#include "preview/preview_server.hpp"
#include "setup/setup_fixture.hpp"
#include "util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A limit that only keeps a broken server from hanging the test.
constexpr std::chrono::seconds ample{60};

// A client; with a receive buffer given, it holds no more than that of what comes.
util::Fd connect_to(int port, int receive_buffer = 0) {
    util::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receive_buffer > 0 &&
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0)
        throw std::runtime_error("setsockopt failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

void send_text(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) throw std::runtime_error("send failed");
        bytes.remove_prefix(std::size_t(sent));
    }
}

// Everything the server sends until it closes; nothing when it stays open past the limit.
std::optional<std::string> read_until_closed(int fd, std::chrono::milliseconds limit = ample) {
    std::string bytes;
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, int(left)) <= 0) continue;
        char buffer[65536];
        auto received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) return bytes;
        bytes.append(buffer, std::size_t(received));
    }
}

struct Answer {
    std::string status;  // "200 OK"
    std::map<std::string, std::string> headers;
    std::string head;  // the whole head as sent
    std::string body;
};

Answer parse_answer(std::string const& bytes) {
    Answer answer;
    auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    answer.head = bytes.substr(0, end + 4);
    answer.body = bytes.substr(end + 4);
    auto line_end = bytes.find("\r\n");
    auto status_line = bytes.substr(0, line_end);
    if (status_line.starts_with("HTTP/1.1 ")) answer.status = status_line.substr(9);
    for (auto at = line_end + 2; at < end;) {
        auto next = bytes.find("\r\n", at);
        auto line = bytes.substr(at, next - at);
        auto colon = line.find(": ");
        if (colon != std::string::npos) answer.headers[line.substr(0, colon)] = line.substr(colon + 2);
        at = next + 2;
    }
    return answer;
}

// The body an answer carries: the server's own text, or the bytes of its file.
std::string body_of(preview::DemoResponse const& answer) {
    if (!answer.file) return answer.body;
    std::string bytes(answer.file_length, '\0');
    auto got = ::pread(answer.file.get(), bytes.data(), bytes.size(), 0);
    bytes.resize(got < 0 ? 0 : std::size_t(got));
    return bytes;
}

class PreviewServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = root() / "sites/demo-1";
        outside = root() / "outside.txt";
        setup_test::write_text(site / "index.html", "<!doctype html><title>Harbour Bakery</title>");
        setup_test::write_text(site / "about/index.html", "<p>about</p>");
        setup_test::write_text(site / "logo.SVG", "<svg/>");
        setup_test::write_text(site / "LICENSE", "plain bytes");
        setup_test::write_text(site / "a+b.txt", "plus");
        setup_test::write_text(site / "images/pic.png", "png bytes");
        setup_test::write_text(outside, "a secret next to the demo");
        fs::create_symlink(outside, site / "leak.txt");
        fs::create_symlink("images/pic.png", site / "picture");
        fs::create_symlink(root(), site / "up");
        ::mkfifo((site / "pipe.html").c_str(), 0644);
    }

    // Starts the server; settings read at start-up must be set before.
    void start() {
        ASSERT_TRUE(preview::register_demo_root(state, "demo-1", site, std::nullopt));
        auto base = preview::ensure_demo_server(state);
        ASSERT_TRUE(base) << base.error();
        ASSERT_TRUE(base->starts_with("http://127.0.0.1:")) << *base;
        port = std::stoi(base->substr(std::string("http://127.0.0.1:").size()));
        host = "127.0.0.1:" + std::to_string(port);
    }

    std::string request(std::string const& line, std::string const& headers = "") {
        return line + "\r\nHost: " + host + "\r\n" + headers + "\r\n";
    }

    Answer exchange(std::string const& bytes) {
        auto fd = connect_to(port);
        send_text(fd.get(), bytes);
        auto reply = read_until_closed(fd.get());
        EXPECT_TRUE(reply) << "no answer to " << bytes;
        return parse_answer(reply.value_or(""));
    }

    fs::path const& root() const { return folder.path(); }

    util_test::TempFolder folder;
    preview::DemoServerState state;
    fs::path site;
    fs::path outside;
    int port = 0;
    std::string host;
};

struct RequestCase {
    std::string name;
    std::string line;
    std::string status;
    std::string content_type;
    std::string body;
};

}  // namespace

TEST_F(PreviewServerTest, AnswersEachRequestByItsMethodTargetAndFile) {
    start();
    std::string const html = "text/html; charset=utf-8";
    std::string const plain = "text/plain; charset=utf-8";
    std::string const index = "<!doctype html><title>Harbour Bakery</title>";
    std::vector<RequestCase> cases{
        {"the demo's folder", "GET /sites/demo-1/ HTTP/1.1", "200 OK", html, index},
        {"without the final slash", "GET /sites/demo-1 HTTP/1.1", "200 OK", html, index},
        {"with a query and a fragment", "GET /sites/demo-1/?from=card#top HTTP/1.1", "200 OK", html, index},
        {"repeated slashes", "GET //sites//demo-1///about/ HTTP/1.1", "200 OK", html, "<p>about</p>"},
        {"a plus sign is a plus sign", "GET /sites/demo-1/a+b.txt HTTP/1.1", "200 OK", plain, "plus"},
        {"an extension in capitals", "GET /sites/demo-1/logo.SVG HTTP/1.1", "200 OK", "image/svg+xml", "<svg/>"},
        {"no extension", "GET /sites/demo-1/LICENSE HTTP/1.1", "200 OK", "application/octet-stream", "plain bytes"},
        {"a link inside the folder, typed by its target", "GET /sites/demo-1/picture HTTP/1.1", "200 OK", "image/png",
         "png bytes"},
        {"the method in lower case", "get /sites/demo-1/ HTTP/1.1", "405 Method Not Allowed", plain,
         "method not allowed"},
        {"another method", "POST /sites/demo-1/ HTTP/1.1", "405 Method Not Allowed", plain, "method not allowed"},
        {"dots written as escapes", "GET /sites/demo-1/%2E%2E/outside.txt HTTP/1.1", "403 Forbidden", plain,
         "forbidden"},
        {"dots in lower-case escapes", "GET /sites/demo-1/%2e%2e/%2e%2e/etc/passwd HTTP/1.1", "403 Forbidden", plain,
         "forbidden"},
        {"plain dots", "GET /sites/demo-1/../outside.txt HTTP/1.1", "403 Forbidden", plain, "forbidden"},
        {"a backslash", "GET /sites/demo-1/..%5Coutside.txt HTTP/1.1", "403 Forbidden", plain, "forbidden"},
        {"a link to a file outside", "GET /sites/demo-1/leak.txt HTTP/1.1", "403 Forbidden", plain, "forbidden"},
        {"a link to a folder outside", "GET /sites/demo-1/up/outside.txt HTTP/1.1", "403 Forbidden", plain,
         "forbidden"},
        {"a slug with two dots", "GET /sites/demo..1/ HTTP/1.1", "403 Forbidden", plain, "forbidden"},
        {"a broken escape", "GET /sites/demo-1/%zz HTTP/1.1", "400 Bad Request", plain, "bad request"},
        {"an escape that is not UTF-8", "GET /sites/demo-1/%FF.html HTTP/1.1", "400 Bad Request", plain, "bad request"},
        {"a NUL byte", "GET /sites/demo-1/index.html%00.png HTTP/1.1", "400 Bad Request", plain, "bad request"},
        {"outside the sites", "GET /index.html HTTP/1.1", "404 Not Found", plain, "not found"},
        {"the sites alone", "GET /sites/ HTTP/1.1", "404 Not Found", plain, "not found"},
        {"an unknown slug", "GET /sites/demo-2/ HTTP/1.1", "404 Not Found", plain, "not found"},
        {"a missing file", "GET /sites/demo-1/gone.html HTTP/1.1", "404 Not Found", plain, "not found"},
        {"a pipe in the folder", "GET /sites/demo-1/pipe.html HTTP/1.1", "404 Not Found", plain, "not found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = exchange(request(c.line));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers["Content-Type"], c.content_type);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.headers["Content-Length"], std::to_string(c.body.size()));
        EXPECT_EQ(answer.headers["Cache-Control"], "no-cache");
        EXPECT_EQ(answer.headers["Connection"], "close");
    }
}

TEST_F(PreviewServerTest, AHeadRequestGetsTheHeadOfTheGetAndNoBody) {
    start();
    for (auto const& target : {"/sites/demo-1/", "/sites/demo-1/gone.html", "/sites/demo-1/%zz"}) {
        SCOPED_TRACE(target);
        auto get = exchange(request(std::string("GET ") + target + " HTTP/1.1"));
        auto head = exchange(request(std::string("HEAD ") + target + " HTTP/1.1"));
        EXPECT_EQ(head.head, get.head);
        EXPECT_EQ(head.body, "");
        EXPECT_NE(get.body, "");
    }
}

TEST_F(PreviewServerTest, OnlyRequestsForItsOwnAddressAreServed) {
    start();
    struct HostCase {
        std::string name;
        std::string bytes;
        std::string status;
    };
    std::vector<HostCase> cases{
        {"its own address", "GET /sites/demo-1/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "200 OK"},
        {"the header name in any case", "GET /sites/demo-1/ HTTP/1.1\r\nhOsT:  " + host + " \r\n\r\n", "200 OK"},
        {"a name that resolves here",
         "GET /sites/demo-1/ HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) + "\r\n\r\n", "403 Forbidden"},
        {"another port", "GET /sites/demo-1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "403 Forbidden"},
        {"no Host", "GET /sites/demo-1/ HTTP/1.0\r\n\r\n", "403 Forbidden"},
        {"two of them", "GET /sites/demo-1/ HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n\r\n",
         "403 Forbidden"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = exchange(c.bytes);
        EXPECT_EQ(answer.status, c.status);
        if (c.status != "200 OK") {
            EXPECT_EQ(answer.body, "forbidden") << "nothing of the demo goes to another site";
        }
    }
}

TEST_F(PreviewServerTest, ReadsTheWholeHeadHoweverItArrivesAndBoundsIt) {
    start();
    // Written a few bytes at a time, with pauses, as a slow network would.
    auto bytes = request("GET /sites/demo-1/about/ HTTP/1.1", "User-Agent: test\r\n");
    auto fd = connect_to(port);
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        send_text(fd.get(), bytes.substr(at, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto split = parse_answer(read_until_closed(fd.get()).value_or(""));
    EXPECT_EQ(split.status, "200 OK");
    EXPECT_EQ(split.body, "<p>about</p>");

    auto bare_line_feeds = exchange("GET /sites/demo-1/ HTTP/1.1\nHost: " + host + "\n\n");
    EXPECT_EQ(bare_line_feeds.status, "200 OK");

    auto huge = exchange(request("GET /sites/demo-1/ HTTP/1.1", "X-Filler: " + std::string(9000, 'a') + "\r\n"));
    EXPECT_EQ(huge.status, "431 Request Header Fields Too Large");
    EXPECT_EQ(huge.body, "request header fields too large");

    // A client that sends nothing and closes its side asked for no known method.
    auto empty = connect_to(port);
    ::shutdown(empty.get(), SHUT_WR);
    EXPECT_EQ(parse_answer(read_until_closed(empty.get()).value_or("")).status, "405 Method Not Allowed");

    // A request with a body it was not asked for still gets its answer, not a reset.
    auto posted =
        exchange(request("POST /sites/demo-1/ HTTP/1.1", "Content-Length: 20000\r\n") + std::string(20000, 'x'));
    EXPECT_EQ(posted.status, "405 Method Not Allowed");
}

TEST_F(PreviewServerTest, ASilentClientIsDroppedAfterTheTimeOutWhileOthersAreServed) {
    // Long enough that the other client is surely answered while the two still stall.
    constexpr std::chrono::seconds read_limit{20};
    setup_test::EnvironmentGuard settings;
    settings.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", std::to_string(std::chrono::milliseconds(read_limit).count()));
    start();
    auto connected = Clock::now();
    auto silent = connect_to(port);
    auto half = connect_to(port);
    send_text(half.get(), "GET /sites/demo-1/ HTTP/1.1\r\nHost: ");

    auto answer = exchange(request("GET /sites/demo-1/ HTTP/1.1"));
    EXPECT_EQ(answer.status, "200 OK");
    for (int stalled : {silent.get(), half.get()}) {
        pollfd ready{.fd = stalled, .events = POLLIN, .revents = 0};
        EXPECT_EQ(::poll(&ready, 1, 0), 0) << "a stalled client was let go before the other was served";
    }

    auto dropped = read_until_closed(silent.get());
    ASSERT_TRUE(dropped) << "the silent client was never dropped";
    EXPECT_EQ(*dropped, "") << "no answer to a request that never came";
    auto half_dropped = read_until_closed(half.get());
    ASSERT_TRUE(half_dropped);
    EXPECT_EQ(*half_dropped, "");
    EXPECT_GE(Clock::now() - connected, read_limit) << "dropped before its time was up";
}

namespace {

// The preview server's threads in this process: the one that waits for clients and the answering ones.
int preview_threads() {
    int count = 0;
    for (auto const& task : fs::directory_iterator("/proc/self/task"))
        if (auto name = setup_test::read_text(task.path() / "comm");
            name.starts_with("zandrel-preview") || name.starts_with("zandrel-prv-"))
            ++count;
    return count;
}

// Lets this process hold `needed` descriptors; false when its hard limit is lower.
bool allow_descriptors(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= needed) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Clients that connect and then send nothing.
std::vector<util::Fd> silent_clients(int port, std::size_t count) {
    std::vector<util::Fd> clients;
    for (std::size_t i = 0; i < count; ++i) clients.push_back(connect_to(port));
    return clients;
}

// The server has neither answered the connection nor closed it.
bool still_waiting(util::Fd const& client) {
    pollfd ready{.fd = client.get(), .events = POLLIN, .revents = 0};
    return ::poll(&ready, 1, 0) == 0;
}

// Far longer than any exchange of these tests may take, so that no silent
// client can have been let go for its silence while they run.
constexpr std::chrono::seconds long_read_limit{4 * ample};

}  // namespace

TEST_F(PreviewServerTest, SilentClientsHoldNoThreadAndARequestBehindFourHundredIsAnswered) {
    setup_test::EnvironmentGuard settings;
    settings.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", std::to_string(std::chrono::milliseconds(long_read_limit).count()));
    if (!allow_descriptors(1024)) GTEST_SKIP() << "this process may not hold 1024 descriptors";
    // Servers of other tests in this process may still run.
    auto before = preview_threads();
    start();
    auto silent = silent_clients(port, 400);

    auto answer = exchange(request("GET /sites/demo-1/ HTTP/1.1"));
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body, "<!doctype html><title>Harbour Bakery</title>");
    EXPECT_EQ(std::ranges::count_if(silent, still_waiting), 400) << "a silent client was let go to make room";
    // The one that waits for clients, the one that answered and the one that waited meanwhile.
    EXPECT_LE(preview_threads() - before, 3) << "the silent clients took threads of their own";

    // They are all still served once they speak.
    for (std::size_t i = 0; i < silent.size(); i += 50) {
        send_text(silent[i].get(), request("GET /sites/demo-1/about/ HTTP/1.1"));
        auto late = parse_answer(read_until_closed(silent[i].get()).value_or(""));
        EXPECT_EQ(late.body, "<p>about</p>");
    }
}

TEST_F(PreviewServerTest, BeyondTheConnectionLimitTheLongestSilentClientGivesWay) {
    setup_test::EnvironmentGuard settings;
    settings.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", std::to_string(std::chrono::milliseconds(long_read_limit).count()));
    if (!allow_descriptors(2048)) GTEST_SKIP() << "this process may not hold enough descriptors";
    start();
    auto const limit = state.server->limits().connections;
    auto silent = silent_clients(port, limit);

    auto answer = exchange(request("GET /sites/demo-1/ HTTP/1.1"));
    EXPECT_EQ(answer.status, "200 OK");
    auto first = read_until_closed(silent.front().get());
    ASSERT_TRUE(first) << "the longest silent client was kept beyond the limit";
    EXPECT_EQ(*first, "") << "no answer to a request that never came";
    EXPECT_EQ(std::count_if(silent.begin() + 1, silent.end(), still_waiting), std::ptrdiff_t(limit - 1));
}

TEST_F(PreviewServerTest, ManyStalledAnswersHoldAtMostTheThreadLimitAndEveryoneIsAnswered) {
    // Servers of other tests in this process may still run.
    auto before = preview_threads();
    start();
    auto const limit = int(state.server->limits().threads);
    std::vector<util::Fd> clients;
    {
        // While a registration holds the route table, every request waits for
        // it on the thread that answers it.
        std::unique_lock routes(state.routes->mutex);
        for (int i = 0; i < limit + 36; ++i) {
            clients.push_back(connect_to(port));
            send_text(clients.back().get(), request("GET /sites/demo-1/ HTTP/1.1"));
        }
        // The stalled answers take every thread there may be, and no more.
        for (auto give_up = Clock::now() + ample; preview_threads() - before < limit && Clock::now() < give_up;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(preview_threads() - before, limit);
    }
    // Those behind them wait their turn and are then answered.
    for (auto& client : clients) {
        auto answer = parse_answer(read_until_closed(client.get()).value_or(""));
        EXPECT_EQ(answer.status, "200 OK");
    }
    // An idle thread ends only after a long while, so every one started is still there.
    EXPECT_LE(preview_threads() - before, limit);
}

TEST_F(PreviewServerTest, ClientsThatNeverReadOrLingerHoldNoThreadAndARequestBehindThemIsAnswered) {
    setup_test::EnvironmentGuard settings;
    settings.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", std::to_string(std::chrono::milliseconds(long_read_limit).count()));
    if (!allow_descriptors(2048)) GTEST_SKIP() << "this process may not hold 2048 descriptors";
    // Far more than the sockets between a client that reads nothing and the server hold.
    auto const large = std::string(std::size_t(6) << 20, 'l');
    setup_test::write_text(site / "large.bin", large);
    constexpr int small_buffer = 4096;
    auto before = preview_threads();
    start();
    std::vector<util::Fd> non_reading;
    for (int i = 0; i < 200; ++i) {
        non_reading.push_back(connect_to(port, small_buffer));
        send_text(non_reading.back().get(), request("GET /sites/demo-1/large.bin HTTP/1.1"));
    }
    // A byte after the request, and the client's side kept open: the server
    // reads such bytes away after the answer before it closes.
    std::vector<util::Fd> lingering;
    for (int i = 0; i < 100; ++i) {
        lingering.push_back(connect_to(port));
        send_text(lingering.back().get(), request("GET /sites/demo-1/about/ HTTP/1.1") + "x");
    }
    auto begun = [](util::Fd const& client) {
        int arrived = 0;
        return ::ioctl(client.get(), FIONREAD, &arrived) == 0 && arrived > 0;
    };
    for (auto give_up = Clock::now() + ample;
         std::ranges::count_if(non_reading, begun) < 200 && Clock::now() < give_up;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(std::ranges::count_if(non_reading, begun), 200) << "answers waited behind clients that read nothing";

    auto answer = exchange(request("GET /sites/demo-1/ HTTP/1.1"));
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body, "<!doctype html><title>Harbour Bakery</title>");
    for (auto& client : lingering) {
        // Whole, and ended by the server's side alone while the client's stays open.
        auto whole = read_until_closed(client.get());
        ASSERT_TRUE(whole) << "an answered client was kept without its answer's end";
        EXPECT_EQ(parse_answer(*whole).body, "<p>about</p>");
    }
    EXPECT_LE(preview_threads() - before, int(state.server->limits().threads));

    // One that reads at last gets the whole file, sent on as its buffer empties.
    auto late = parse_answer(read_until_closed(non_reading.front().get()).value_or(""));
    EXPECT_EQ(late.headers["Content-Length"], std::to_string(large.size()));
    EXPECT_TRUE(late.body == large) << "got " << late.body.size() << " bytes of it";
}

TEST_F(PreviewServerTest, DestroyingItsStateStopsTheServerAndEndsItsThreadsAndConnections) {
    setup_test::EnvironmentGuard settings;
    settings.set("ZANDREL_PREVIEW_READ_TIMEOUT_MS", std::to_string(std::chrono::milliseconds(long_read_limit).count()));
    // More than the sockets between them hold, so the rest of the answer waits for the client.
    setup_test::write_text(site / "big.bin", std::string(std::size_t(64) << 20, 'b'));
    auto before = preview_threads();
    std::optional<preview::DemoServerState> own(std::in_place);
    ASSERT_TRUE(preview::register_demo_root(*own, "demo-1", site, std::nullopt));
    auto base = preview::ensure_demo_server(*own);
    ASSERT_TRUE(base) << base.error();
    port = std::stoi(base->substr(std::string("http://127.0.0.1:").size()));
    host = "127.0.0.1:" + std::to_string(port);

    auto silent = connect_to(port);
    auto unread = connect_to(port);
    send_text(unread.get(), request("GET /sites/demo-1/big.bin HTTP/1.1"));
    // The answer has begun to arrive, and the rest waits for the client to read it.
    for (auto give_up = Clock::now() + ample; Clock::now() < give_up;) {
        int arrived = 0;
        if (::ioctl(unread.get(), FIONREAD, &arrived) == 0 && arrived > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    own.reset();
    EXPECT_EQ(preview_threads(), before) << "a thread outlived its server";
    EXPECT_EQ(read_until_closed(silent.get()), std::optional<std::string>("")) << "the silent client was not let go";
    auto cut = read_until_closed(unread.get());
    ASSERT_TRUE(cut) << "the unread answer kept its connection open";
    EXPECT_LT(cut->size(), std::size_t(64) << 20);
    EXPECT_THROW(connect_to(port), std::runtime_error) << "the address still takes connections";
}

TEST_F(PreviewServerTest, StartsOnceAndServesTheLatestFolderOfASlug) {
    start();
    auto again = preview::ensure_demo_server(state);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "http://" + host);

    auto rebuilt = root() / "rebuilt/demo-1";
    setup_test::write_text(rebuilt / "index.html", "<p>rebuilt</p>");
    ASSERT_TRUE(preview::register_demo_root(state, "demo-1", rebuilt, std::nullopt));
    EXPECT_EQ(exchange(request("GET /sites/demo-1/ HTTP/1.1")).body, "<p>rebuilt</p>");

    // A folder that has gone cannot be looked into.
    fs::remove_all(rebuilt);
    EXPECT_EQ(exchange(request("GET /sites/demo-1/ HTTP/1.1")).status, "404 Not Found");
}

TEST_F(PreviewServerTest, AnAddressTakenAtStartUpIsTheOneTheServerListensOnLater) {
    auto reserved = preview::reserve_demo_address(state);
    ASSERT_TRUE(reserved) << reserved.error();
    EXPECT_EQ(preview::reserve_demo_address(state), reserved) << "taken once";
    start();
    EXPECT_EQ("http://" + host, *reserved);
    EXPECT_EQ(exchange(request("GET /sites/demo-1/ HTTP/1.1")).status, "200 OK");
    EXPECT_EQ(preview::reserve_demo_address(state), reserved);
}

// ---- Which file is opened: the one the checks passed, below the demo's folder ----

TEST_F(PreviewServerTest, AFolderNameHoldingANulServesNothing) {
    start();
    // The system would read these names only up to the NUL: the file beside the
    // demo, and the folder that holds the demo.
    auto const nul = std::string(1, '\0');
    ASSERT_TRUE(preview::register_demo_root(state, "demo-2", outside.string() + nul + "/demo-2", std::nullopt));
    ASSERT_TRUE(preview::register_demo_root(state, "demo-3", root().string() + nul + "/demo-3", std::nullopt));
    for (auto const& target :
         {"/sites/demo-2/", "/sites/demo-2/index.html", "/sites/demo-3/outside.txt", "/sites/demo-3/sites/demo-1/"}) {
        SCOPED_TRACE(target);
        auto answer = exchange(request(std::string("GET ") + target + " HTTP/1.1"));
        EXPECT_EQ(answer.status, "500 Internal Server Error");
        EXPECT_EQ(answer.body, "internal server error");
    }
    EXPECT_EQ(exchange(request("GET /sites/demo-1/ HTTP/1.1")).status, "200 OK") << "the sound demo is still served";
}

// A link put in place between the check and the open: the check is made, the
// file system changed, and only then the file is opened and read.
TEST_F(PreviewServerTest, ALinkPutInPlaceAfterTheCheckReachesNothingOutside) {
    setup_test::write_text(root() / "page.html", "a secret page beside the demo");
    for (auto const* name : {"file.html", "climb.html", "inner.html", "gone.html"})
        setup_test::write_text(site / name, "<p>checked</p>");
    for (auto const* folder : {"deep", "deeper"}) setup_test::write_text(site / folder / "page.html", "<p>deep</p>");
    auto replace = [](fs::path const& name, fs::path const& target) {
        fs::rename(name, fs::path(name).concat(".old"));
        fs::create_symlink(target, name);
    };
    struct SwapCase {
        std::string name;
        std::vector<std::string> pieces;
        std::function<void()> swap;
        std::string status;
        std::string body;
    };
    std::vector<SwapCase> cases{
        {"the file, by a link to a file outside",
         {"file.html"},
         [&] { replace(site / "file.html", outside); },
         "403 Forbidden",
         "forbidden"},
        {"the file, by a link climbing out",
         {"climb.html"},
         [&] { replace(site / "climb.html", "../../outside.txt"); },
         "403 Forbidden",
         "forbidden"},
        {"a folder on the way, by a link to a folder outside",
         {"deep", "page.html"},
         [&] { replace(site / "deep", root()); },
         "403 Forbidden",
         "forbidden"},
        {"a folder on the way, by a link climbing out",
         {"deeper", "page.html"},
         [&] { replace(site / "deeper", "../.."); },
         "403 Forbidden",
         "forbidden"},
        {"the file, by a link to a file inside",
         {"inner.html"},
         [&] { replace(site / "inner.html", "index.html"); },
         "200 OK",
         "<!doctype html><title>Harbour Bakery</title>"},
        {"the file, by nothing", {"gone.html"}, [&] { fs::remove(site / "gone.html"); }, "404 Not Found", "not found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = preview::find_demo_file({.folder = site, .output_root = {}}, c.pieces);
        ASSERT_TRUE(file) << file.error().status;
        EXPECT_EQ(file->content_type, "text/html; charset=utf-8");
        c.swap();
        auto answer = preview::serve_demo_file(*file);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(body_of(answer), c.body);
    }
}

// Whatever name reaches the open, checked or not, it stays below the demo's folder.
TEST_F(PreviewServerTest, TheOpenItselfStaysBelowTheDemosFolder) {
    struct NameCase {
        std::string name;
        std::string status;
        std::string body;
    };
    std::vector<NameCase> cases{
        {"leak.txt", "403 Forbidden", "forbidden"},        // a link to a file outside
        {"up/outside.txt", "403 Forbidden", "forbidden"},  // a link to a folder outside
        {"../outside.txt", "403 Forbidden", "forbidden"},
        {outside.string(), "403 Forbidden", "forbidden"},  // an absolute name
        {"picture", "200 OK", "png bytes"},                // a link that stays inside
        {"images/pic.png", "200 OK", "png bytes"},
        {"pipe.html", "404 Not Found", "not found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = util::open_demo_folder(site, std::nullopt);
        ASSERT_TRUE(folder);
        preview::DemoFile file{.folder = std::move(*folder), .name = c.name, .content_type = "image/png"};
        auto answer = preview::serve_demo_file(file);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(body_of(answer), c.body);
    }
}

// Only a file that is not there is "not found": one the system will not open
// now, for want of descriptors, is the server's own trouble.
TEST_F(PreviewServerTest, AFileThatCannotBeOpenedNowIsNoMissingFile) {
    auto file = preview::find_demo_file({.folder = site, .output_root = {}}, {"index.html"});
    ASSERT_TRUE(file);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    std::vector<util::Fd> fillers;
    std::optional<preview::DemoResponse> answer;
    {
        // Every descriptor this process may have in use, so the next open fails with EMFILE.
        rlimit tight = before;
        tight.rlim_cur = 0;
        for (auto const& entry : fs::directory_iterator("/proc/self/fd")) (void)entry, ++tight.rlim_cur;
        tight.rlim_cur += 8;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        for (util::Fd filler(::open("/dev/null", O_RDONLY | O_CLOEXEC)); filler;
             filler.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC)))
            fillers.push_back(std::move(filler));
        answer = preview::serve_demo_file(*file);
        fillers.clear();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    }
    EXPECT_EQ(answer->status, "503 Service Unavailable");
    EXPECT_EQ(answer->body, "service unavailable");
    EXPECT_EQ(preview::serve_demo_file(*file).status, "200 OK") << "served again once descriptors are free";
    fs::remove(site / "index.html");
    EXPECT_EQ(preview::serve_demo_file(*file).status, "404 Not Found");
}

// A demo's folder replaced by a link to another folder is not followed there,
// however the registered name ends; links on the way to the folder still are.
TEST_F(PreviewServerTest, AFolderThatHasBecomeALinkIsADemoNoLongerThere) {
    auto other = root() / "other";
    setup_test::write_text(other / "index.html", "<p>another folder</p>");
    setup_test::write_text(other / "notes.txt", "notes of another folder");
    fs::create_directory_symlink(root() / "sites", root() / "by-link");
    start();
    std::vector<std::pair<std::string, fs::path>> routes{
        {"demo-2", site},
        {"demo-3", site.string() + "/"},
        {"demo-4", site.string() + "/."},
        {"demo-5", site.string() + "/.//"},
        {"demo-6", root() / "by-link/demo-1"},
    };
    for (auto const& [slug, folder] : routes)
        ASSERT_TRUE(preview::register_demo_root(state, slug, folder, std::nullopt));
    auto get = [&](std::string const& slug, std::string const& file) {
        return exchange(request("GET /sites/" + slug + "/" + file + " HTTP/1.1"));
    };
    for (auto const& [slug, folder] : routes) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(get(slug, "").body, "<!doctype html><title>Harbour Bakery</title>");
    }

    fs::rename(site, root() / "sites/demo-1.real");
    fs::create_directory_symlink(other, site);
    for (auto const& [slug, folder] : routes) {
        SCOPED_TRACE(folder.string());
        for (auto const* file : {"", "index.html", "notes.txt"}) {
            auto answer = get(slug, file);
            EXPECT_EQ(answer.status, "404 Not Found") << file;
            EXPECT_EQ(answer.body, "not found") << file;
        }
    }
    auto found = preview::find_demo_file({.folder = site, .output_root = {}}, {"notes.txt"});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().status, "404 Not Found");

    // The link gone and the folder back in its place, it is served again.
    fs::remove(site);
    fs::rename(root() / "sites/demo-1.real", site);
    EXPECT_EQ(get("demo-2", "").body, "<!doctype html><title>Harbour Bakery</title>");
}
