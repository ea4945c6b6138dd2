#include "e2e/desktop.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

std::unique_ptr<Desktop>& shared_desktop() {
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}

// Ends the desktop after the last test, while the test program still runs.
class DesktopTeardown : public ::testing::Environment {
public:
    void TearDown() override { shared_desktop().reset(); }
};
[[maybe_unused]] auto* const teardown = ::testing::AddGlobalTestEnvironment(new DesktopTeardown);

std::atomic<int> launches{0};
std::atomic<int> keyrings{0};

// A failed run's logs (the application's, the driver's, the stand-ins') outlive
// the desktop's folder under artifacts/logs/, where a CI run keeps them.
void keep_logs(std::filesystem::path const& root) {
    namespace fs = std::filesystem;
    auto kept = fs::path(ZANDREL_E2E_ARTIFACTS) / "logs" / root.filename();
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code skipped;
        if (!entry->is_regular_file(skipped) || entry->path().extension() != ".log") continue;
        auto target = kept / entry->path().lexically_relative(root);
        fs::create_directories(target.parent_path(), skipped);
        fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, skipped);
    }
    std::fprintf(stderr, "logs of the failed run: %s\n", kept.c_str());
}

// The process id of the bus name's owner; nothing while nobody owns it.
std::optional<std::uint32_t> name_owner_pid(GDBusConnection* connection, char const* name) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

// The lowest port the kernel hands out itself (to a bind to port 0 or to a
// connection's own end), as the machine sets it.
int first_ephemeral_port() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 0 ? low : 32768;
}

bool port_is_free(int port) {
    int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    bool free = socket_fd >= 0 && ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (socket_fd >= 0) ::close(socket_fd);
    return free;
}

}  // namespace

int free_port() {
    // A port the kernel may hand out could go to another socket (a stand-in,
    // the preview server) between this check and the application's own bind,
    // and the driver then waits forever on a peer that never answers; so the
    // port comes from below the kernel's range, at random among those free.
    int high = first_ephemeral_port() - 1;
    int low = std::max(1024, high - 20000);
    static std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> ports(low, high);
    for (int attempt = 0; high > low && attempt < 1000; ++attempt)
        if (int port = ports(pick); port_is_free(port)) return port;
    throw std::runtime_error("no free port on 127.0.0.1 below " + std::to_string(high + 1));
}

Desktop& Desktop::shared() {
    auto& desktop = shared_desktop();
    if (!desktop) desktop.reset(new Desktop());
    return *desktop;
}

Desktop::Desktop() {
    char pattern[] = "/tmp/zandrel-e2e-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (auto folder : {"home", "data", "config", "cache", "runtime"})
        std::filesystem::create_directories(root_ / folder);
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);

    auto base = current_environment();
    x_server_ = ChildProcess::start("/usr/bin/Xvfb",
                                    {"-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                                    base, 3, (root_ / "xvfb.log").string());
    auto display_number = x_server_.read_report(std::chrono::seconds(30));
    if (!display_number) throw std::runtime_error("Xvfb did not start; see " + (root_ / "xvfb.log").string());
    display_ = ":" + *display_number;

    // The services the bus starts on demand (the accessibility bus among them)
    // keep their sockets in this desktop's runtime folder.
    auto bus_environment = base;
    bus_environment["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
    bus_ = ChildProcess::start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=3"},
                               bus_environment, 3, (root_ / "dbus.log").string());
    auto address = bus_.read_report(std::chrono::seconds(30));
    if (!address) throw std::runtime_error("dbus-daemon did not start; see " + (root_ / "dbus.log").string());
    bus_address_ = *address;

    watcher_ = std::make_unique<StatusNotifierWatcher>(bus_address_);
    x_ = std::make_unique<XDisplay>(display_);
}

Desktop::~Desktop() {
    x_.reset();
    watcher_.reset();
    bus_.stop();
    x_server_.stop();
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) keep_logs(root_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

SecretService::SecretService(Desktop& desktop) {
    folder_ = desktop.root() / ("keyring-" + std::to_string(++keyrings));
    std::filesystem::create_directories(folder_ / "data");
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);

    auto environment = desktop.environment();
    environment["HOME"] = folder_.string();
    environment["XDG_DATA_HOME"] = (folder_ / "data").string();
    environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
    std::vector<std::string> env_text;
    for (auto const& [key, value] : environment) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/usr/bin/gnome-keyring-daemon";
    std::vector<std::string> argv_text{program, "--replace", "--unlock", "--components=secrets", "--foreground"};
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The password arrives on standard input, as a login manager hands it over.
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    auto log = (folder_ / "keyring.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (error != 0) {
        ::close(input[1]);
        pid_ = -1;
        throw std::runtime_error("failed to start " + program + ": " + std::strerror(error));
    }
    std::string password = "e2e-keyring-password";
    (void)::write(input[1], password.data(), password.size());
    ::close(input[1]);

    GError* bus_error = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(desktop.bus_address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &bus_error);
    if (!connection) {
        std::string message = bus_error->message;
        g_error_free(bus_error);
        stop();
        throw std::runtime_error("no connection to the desktop's bus: " + message);
    }
    // Ready once this daemon, not another, answers for the Secret Service.
    bool owned =
        eventually([&] { return name_owner_pid(connection, "org.freedesktop.secrets") == std::uint32_t(pid_); },
                   std::chrono::seconds(30));
    g_object_unref(connection);
    if (!owned) {
        stop();
        throw std::runtime_error("gnome-keyring did not take org.freedesktop.secrets; see " + log);
    }
}

SecretService::~SecretService() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SecretService::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::seconds(5));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        (void)::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

Environment Desktop::environment() const {
    Environment environment;
    auto base = current_environment();
    for (auto key : {"PATH", "LANG", "LC_ALL", "TZ"}) {
        if (auto found = base.find(key); found != base.end()) environment[key] = found->second;
    }
    environment["HOME"] = (root_ / "home").string();
    environment["XDG_DATA_HOME"] = (root_ / "data").string();
    environment["XDG_CONFIG_HOME"] = (root_ / "config").string();
    environment["XDG_CACHE_HOME"] = (root_ / "cache").string();
    environment["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
    environment["DISPLAY"] = display_;
    environment["GDK_BACKEND"] = "x11";
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    environment["NO_AT_BRIDGE"] = "1";
    // A sanitizer build of the application reports leaks of the system
    // libraries at exit; the tests read its exit status.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    // The page checks for updates on its own; nothing listens there, so no test
    // reaches the maker's feed. Tests that need a feed start the stand-in.
    environment["ZANDREL_UPDATER_ENDPOINT"] = "https://127.0.0.1:1/latest.json";
    return environment;
}

namespace {

// The child of `parent` that runs `program`; nothing while it has none.
std::optional<pid_t> child_running(pid_t parent, std::filesystem::path const& program) {
    std::error_code error;
    auto wanted = std::filesystem::canonical(program, error);
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        // Read through rdbuf: a process that ends while it is read fails the read
        // (ESRCH), which the stream then takes as an empty text rather than throwing.
        std::stringstream read;
        read << in.rdbuf();
        auto stat = read.str();
        // "pid (name) state ppid ...": the name may hold anything but the last ')'.
        auto name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 1));
        char state = 0;
        pid_t ppid = 0;
        if (!(rest >> state >> ppid) || ppid != parent || state == 'Z') continue;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == wanted) return pid_t(std::stoi(name));
    }
    return std::nullopt;
}

}  // namespace

DesktopApp::DesktopApp(Desktop& desktop, Environment const& settings, std::optional<Launch> launch)
    : desktop_(desktop) {
    int number = ++launches;
    log_ = desktop.root() / ("app-" + std::to_string(number) + ".log");
    auto seen = desktop.watcher().registrations();
    inspector_port_ = free_port();
    auto environment = desktop.environment();
    for (auto const& [key, value] : settings) environment[key] = value;
    environment["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector_port_);
    auto how = launch.value_or(Launch{ZANDREL_APP, {"--automation"}});
    process_ = ChildProcess::start(how.program, how.args, environment, std::nullopt, log_.string());
    app_pid_ = process_.pid();
    if (how.program != how.application && !eventually(
                                              [&] {
                                                  if (auto child = child_running(process_.pid(), how.application))
                                                      app_pid_ = *child;
                                                  return app_pid_ != process_.pid() || !process_.running();
                                              },
                                              std::chrono::minutes(3)))
        throw std::runtime_error("the launcher started no application; see " + log_.string());
    connect();

    auto item = desktop.watcher().wait_for_item(seen, std::chrono::seconds(30));
    if (!item) throw std::runtime_error("the status-bar item did not register; see " + log_.string());
    status_item_ = *item;
}

void DesktopApp::reconnect() {
    connect();
}

void DesktopApp::connect() {
    // A driver whose session request the application never answers waits on
    // it forever; a fresh driver asks again on a new connection.
    constexpr auto session_limit = std::chrono::seconds(45);
    std::string last_error;
    bool opened = false;
    for (int driver = 0; driver < 4 && !opened && process_.running(); ++driver) {
        driver_.stop();
        int driver_port = free_port();
        driver_ = ChildProcess::start("/usr/bin/WebKitWebDriver",
                                      {"--port=" + std::to_string(driver_port), "--host=local",
                                       "--target=127.0.0.1:" + std::to_string(inspector_port_)},
                                      desktop_.environment(), std::nullopt,
                                      (desktop_.root() / ("driver-" + std::to_string(++launches) + ".log")).string());
        (void)eventually(
            [&] {
                if (!process_.running()) return true;
                try {
                    session_ = WebDriverSession::open(driver_port, session_limit);
                    opened = true;
                } catch (HttpTimeout const& error) {
                    last_error = error.what();  // this driver waits on; the next one asks again
                } catch (std::exception const& error) {
                    last_error = error.what();
                    return false;
                }
                return true;
            },
            std::chrono::seconds(60));
    }
    if (!opened || !process_.running())
        throw std::runtime_error("no WebDriver session with the application (" + last_error + "); see " +
                                 log_.string());

    bool ready = eventually([&] {
        try {
            return session_.run(
                       "return document.readyState === 'complete' && typeof window.__ZANDREL__ === 'object'") == true;
        } catch (std::exception const&) {
            return false;
        }
    });
    if (!ready) throw std::runtime_error("the application's page did not load; see " + log_.string());

    bool found = eventually([&] {
        auto window = desktop_.x().find_window(app_pid_, "Zandrel");
        if (window) main_window_ = *window;
        return window.has_value();
    });
    if (!found) throw std::runtime_error("the main window did not appear; see " + log_.string());
}

DesktopApp::~DesktopApp() {
    try {
        if (process_.running()) session_.close();
    } catch (...) {
    }
    // A launcher passes the request on and waits for the application to go.
    if (app_pid_ != process_.pid()) {
        process_.signal(SIGTERM);
        (void)process_.wait(std::chrono::seconds(60));
        if (::kill(app_pid_, 0) == 0) ::kill(app_pid_, SIGKILL);
    }
    process_.stop();
    driver_.stop();
}

Json DesktopApp::invoke(std::string const& command, Json const& args) {
    return session_.run_async(R"(
        const [command, args, done] = arguments;
        window.__ZANDREL__.invoke(command, args).then(
            (value) => done({ ok: true, value, type: typeof value }),
            (value) => done({ ok: false, value, type: typeof value }));
    )",
                              Json::array({command, args}));
}

std::optional<int> DesktopApp::wait_exit(std::chrono::milliseconds limit) {
    return process_.wait(limit);
}

}  // namespace e2e
