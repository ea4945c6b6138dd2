// Commands that take long (a tool install, an opener that stays in the foreground)
// are held for real through the dispatcher while the quick synchronous commands of
// the setup screens are asked for.

#include "setup/setup_fixture.hpp"
#include "support/running_app.hpp"

#include "util/crypto.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace setup_test;
using testing_support::RunningApp;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine running the sanitizer build; nothing here waits
// it out unless the behaviour under test is broken.
constexpr auto ample = std::chrono::seconds(120);

// A download server on 127.0.0.1 whose held files send their headers and the first
// half of their bytes, then stall until release(). Other files are sent whole.
class StallingServer {
public:
    StallingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen failed");
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        acceptor_ = std::thread([this] { accept_all(); });
    }

    ~StallingServer() {
        release();
        // Wakes the blocked accept, so its thread ends.
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& connection : connections) connection.join();
    }

    [[nodiscard]] std::string const& url() const { return url_; }

    void put(std::string const& path, std::string bytes, bool held) {
        std::lock_guard lock(mutex_);
        files_[path] = {std::move(bytes), held};
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Waits until `count` requests for held files are stalled at once.
    [[nodiscard]] bool wait_for_stalled(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, ample, [&] { return stalled_ >= count; });
    }

    // The most requests for held files that were open at one time.
    [[nodiscard]] int most_held_at_once() {
        std::lock_guard lock(mutex_);
        return most_held_;
    }

private:
    struct File {
        std::string bytes;
        bool held = false;
    };

    void accept_all() {
        for (;;) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    static void send_all(int connection, std::string_view bytes) {
        while (!bytes.empty()) {
            auto sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    void serve(int connection) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        auto start = head.find(' ') + 1;
        auto path = head.substr(start, head.find(' ', start) - start);
        std::unique_lock lock(mutex_);
        auto file = files_.find(path);
        if (file == files_.end()) {
            lock.unlock();
            send_all(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        auto [bytes, held] = file->second;
        auto headers =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n";
        if (!held || released_) {
            lock.unlock();
            send_all(connection, headers + bytes);
            return;
        }
        ++stalled_;
        most_held_ = std::max(most_held_, stalled_);
        changed_.notify_all();
        lock.unlock();
        auto half = bytes.size() / 2;
        send_all(connection, headers + bytes.substr(0, half));
        lock.lock();
        changed_.wait(lock, [&] { return released_; });
        --stalled_;
        lock.unlock();
        send_all(connection, std::string_view(bytes).substr(half));
    }

    int listener_ = -1;
    std::string url_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, File> files_;
    std::vector<std::thread> connections_;
    bool released_ = false;
    int stalled_ = 0;
    int most_held_ = 0;
};

using Reply = shell::headless::ReplyOutcome;

class LongCommands : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // As in the other command tests: OpenSSL's exit cleanup registered before the
        // command threads exist.
        (void)util::random_bytes(1);
        server.emplace();
        env.set("ZANDREL_NODE_DIST_URL", server->url());

        // The opener notes each address and then stays until the test lets it go;
        // the wait limit is set far out so that it holds its command all that time.
        opened = root() / "opened.txt";
        let_opener_go = root() / "let-opener-go";
        let_status_go = root() / "let-status-go";
        auto opener = root() / "opener.sh";
        write_executable(opener, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\nwhile [ ! -e '" +
                                     let_opener_go.string() + "' ]; do sleep 0.05; done\n");
        env.set("ZANDREL_OPENER", opener.string());
        env.set("ZANDREL_OPENER_WAIT_MS", "3600000");
        running.emplace();
    }

    void TearDown() override {
        // Whatever the test saw, nothing it held may stay held: the commands end, and
        // with them the opener and the download.
        let_go();
        {
            std::unique_lock lock(answers->mutex);
            EXPECT_TRUE(answers->changed.wait_for(lock, ample, [&] { return answers->due == 0; }))
                << "a command the test sent was never answered";
        }
        running.reset();
        server.reset();
        SetupTest::TearDown();
    }

    void let_go() {
        for (auto const& file : {let_opener_go, let_status_go})
            if (!file.empty() && !fs::exists(file)) write_text(file, "\n");
        if (server) server->release();
    }

    void publish_node_held() {
        fs::create_directories(root() / "work");
        auto archive = make_archive(root() / "work", util::Json::array({{{"name", "node-v22.22.3-linux-x64/bin/node"},
                                                                         {"content", "#!/bin/sh\necho v22.22.3\n"},
                                                                         {"mode", 0755}}}));
        server->put("/dist/v22.22.3/SHASUMS256.txt", util::sha256_hex(archive) + "  node-v22.22.3-linux-x64.tar.gz\n",
                    false);
        server->put("/dist/v22.22.3/node-v22.22.3-linux-x64.tar.gz", archive, true);
    }

    // Sends a request as the page does. The fixture keeps count of the answers still
    // due, so that none arrives after the test's settings are gone.
    std::shared_future<Reply> ask(std::string const& command, util::Json const& payload) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto label = command + " " + payload.dump();
        {
            std::lock_guard lock(answers->mutex);
            ++answers->due;
        }
        running->platform().send_then({command, payload.dump(), "main", "main", "zandrel://localhost/index.html"},
                                      [answers = answers, promise, label](bool ok, util::Json const& value) {
                                          promise->set_value({ok, value});
                                          std::lock_guard lock(answers->mutex);
                                          --answers->due;
                                          answers->order.push_back(label);
                                          answers->changed.notify_all();
                                      });
        return promise->get_future().share();
    }

    Reply send(std::string const& command, util::Json const& payload) {
        auto reply = ask(command, payload);
        if (reply.wait_for(ample) != std::future_status::ready) throw std::runtime_error("no reply to " + command);
        return reply.get();
    }

    [[nodiscard]] bool opener_started() const {
        auto deadline = Clock::now() + ample;
        while (Clock::now() < deadline) {
            if (!lines_of(opened).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static bool outstanding(std::shared_future<Reply> const& reply) {
        return reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

    // The answers in the order they came, each as its command and payload.
    struct Answers {
        std::mutex mutex;
        std::condition_variable changed;
        int due = 0;
        std::vector<std::string> order;
    };
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();

    std::optional<StallingServer> server;
    std::optional<RunningApp> running;
    fs::path opened;
    fs::path let_opener_go;
    fs::path let_status_go;
};

}  // namespace

TEST_F(LongCommands, QuickCommandsAnswerWhileAnInstallAndAnOpenerAreHeld) {
    publish_node_held();
    auto install = ask("tool_install", {{"name", "node"}});
    auto open = ask("open_external", {{"url", "https://example.test/held"}});
    ASSERT_TRUE(server->wait_for_stalled(1)) << "the install never reached its download";
    ASSERT_TRUE(opener_started()) << "the opener never ran";
    // A second install of the same tool waits for the first instead of joining its download.
    auto second_install = ask("tool_install", {{"name", "node"}});

    auto poll = send("engine_login_poll", {{"loginId", "no-such-sign-in"}});
    EXPECT_TRUE(poll.ok) << poll.value.dump();
    EXPECT_EQ(poll.value.dump(), R"({"complete":true,"ok":true,"message":"Sign-in finished"})");
    auto key = send("provider_key_present", {{"provider", "anthropic"}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    EXPECT_EQ(key.value, false);
    auto paths = send("app_paths", util::Json::object());
    EXPECT_TRUE(paths.ok) << paths.value.dump();
    EXPECT_EQ(paths.value.size(), 4u);
    // Neither held command can end before the test lets it go, so the quick replies
    // came while both still waited.
    EXPECT_TRUE(outstanding(install));
    EXPECT_TRUE(outstanding(open));
    EXPECT_TRUE(outstanding(second_install));

    let_go();
    for (auto* reply : {&install, &second_install}) {
        ASSERT_EQ(reply->wait_for(ample), std::future_status::ready);
        auto const& outcome = reply->get();
        ASSERT_TRUE(outcome.ok) << outcome.value.dump();
        EXPECT_EQ(outcome.value["ok"], true) << outcome.value.dump();
        EXPECT_TRUE(outcome.value["message"].get<std::string>().starts_with("Build runtime prepared at "))
            << outcome.value.dump();
    }
    EXPECT_EQ(server->most_held_at_once(), 1) << "two installs of one tool overlapped";
    ASSERT_EQ(open.wait_for(ample), std::future_status::ready);
    auto const& opened_reply = open.get();
    EXPECT_TRUE(opened_reply.ok) << opened_reply.value.dump();
    EXPECT_TRUE(opened_reply.value.is_null());
    EXPECT_EQ(lines_of(opened), std::vector<std::string>{"https://example.test/held"});
    EXPECT_EQ(send("tool_status", util::Json::object()).value[0]["version"], "v22.22.3");
}

TEST_F(LongCommands, SynchronousCommandsStillAnswerOneAtATimeInCallOrder) {
    // Both status runs stay until the test lets them go; app_paths needs nothing, so only
    // its turn keeps it waiting.
    env.set("ZANDREL_ENGINE_TOOL_TIMEOUT_SECONDS", "3600");
    install_agent("claude",
                  {{"auth status --json", {{"stdout", R"({"loggedIn":true})"}, {"exitWhen", let_status_go.string()}}}});
    install_agent("codex",
                  {{"login status", {{"stdout", "Logged in using ChatGPT\n"}, {"exitWhen", let_status_go.string()}}}});

    ask("engine_auth_status", {{"engine", "claude"}});
    ask("engine_auth_status", {{"engine", "codex"}});
    ask("app_paths", util::Json::object());

    auto deadline = Clock::now() + ample;
    while (agent_calls("claude").empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(agent_calls("claude").size(), 1u) << "the first status run never started";
    {
        std::lock_guard lock(answers->mutex);
        EXPECT_EQ(answers->order, std::vector<std::string>{}) << "a command behind the held one answered first";
    }
    EXPECT_EQ(agent_calls("codex").size(), 0u) << "the second status run did not wait for the first";

    let_go();
    std::unique_lock lock(answers->mutex);
    ASSERT_TRUE(answers->changed.wait_for(lock, ample, [&] { return answers->due == 0; }));
    EXPECT_EQ(answers->order, (std::vector<std::string>{R"(engine_auth_status {"engine":"claude"})",
                                                        R"(engine_auth_status {"engine":"codex"})", "app_paths {}"}));
}
