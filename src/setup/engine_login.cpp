/*
 * Signs the user in to an engine, and out again, by driving the engine's own command-line tool.
 * engine_login starts the tool, watches its output for an https address, checks that address
 * against the accepted origins, opens it in the browser and files the running child in a shared
 * table under a new id. The caller then polls that id or submits a code for it. Whichever of poll,
 * code submission, logout or the watchdog thread takes an entry out of the table owns its child
 * from then on. Two detached reader threads per child collect its output in a buffer that they
 * share with the entry.
 */
#include "setup/engine_login.hpp"

#include "runtime/timer.hpp"
#include "setup/auth_mode.hpp"
#include "setup/engine_env.hpp"
#include "setup/keys.hpp"
#include "setup/layout.hpp"
#include "setup/limits.hpp"
#include "setup/text.hpp"
#include "setup/version.hpp"
#include "shell/opener.hpp"
#include "util/crypto.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"
#include "util/url.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace setup {
namespace {

using namespace std::chrono_literals;

// Everything a sign-in child writes, in arrival order, shared with its reader threads.
struct SharedOutput {
    std::mutex mutex;
    std::condition_variable ended;
    std::string text;
    // One each for standard output and standard error; each reader counts it down once, when its
    // stream ends.
    int open_streams = 2;

    std::string copy() {
        std::lock_guard lock(mutex);
        return text;
    }
    // Waits (bounded) until both streams reached their end, so a finished child's last
    // words are not missed; a descendant holding a pipe open only delays this.
    std::string copy_after_end(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so streams that have already ended cost no
        // delay. When the limit passes, the text gathered so far is returned.
        ended.wait_for(lock, limit, [&] { return open_streams == 0; });
        return text;
    }
};

// Bytes at the end of `chunk` that start a UTF-8 character continued in the next chunk.
std::size_t incomplete_tail(std::string_view chunk) {
    // Three bytes back is far enough, because a UTF-8 character has at most four bytes and a
    // complete one needs nothing held back.
    for (std::size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
        auto byte = static_cast<unsigned char>(chunk[chunk.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // For a chunk ending in E2 82, the second byte back is E2, a lead byte of a three-byte
        // character; 3 > 2, so two bytes are held back. With E2 82 AC the lead is three back, 3 >
        // 3 fails and nothing is held.
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The thread is detached and holds its own share of the buffer, so it can safely keep reading
// after the login that started it is gone.
void spawn_reader(util::Fd stream, std::shared_ptr<SharedOutput> output) {
    std::thread([stream = std::move(stream), output = std::move(output)] {
        std::string carry;
        for (;;) {
            auto chunk = util::read_some(stream.get(), 1024);
            // A read error ends the loop just as the end of the stream does, so the count below is
            // lowered in both cases.
            if (!chunk || chunk->empty()) break;
            carry += *chunk;
            auto keep = incomplete_tail(carry);
            // Only whole characters are sanitized here; a character split between two reads would
            // otherwise be taken for invalid bytes in both halves.
            std::string ready = util::sanitize_utf8(std::string_view(carry).substr(0, carry.size() - keep));
            carry.erase(0, carry.size() - keep);
            // The lock is taken only for the append, so a blocking read never holds up someone
            // copying the text.
            std::lock_guard lock(output->mutex);
            output->text += ready;
        }
        std::lock_guard lock(output->mutex);
        // No more bytes can complete what is still carried, so it is sanitized as it stands.
        output->text += util::sanitize_utf8(carry);
        --output->open_streams;
        output->ended.notify_all();
    }).detach();
}

struct PendingLogin {
    std::string engine;
    util::Child child;
    util::Fd input;
    std::shared_ptr<SharedOutput> output;
    std::string url;
    runtime::Clock::time_point expires;
};

constexpr char expired_message[] = "Sign-in expired";
// How many expired login ids are remembered, so that a later poll of one still
// says it expired; the oldest are forgotten first.
constexpr std::size_t remembered_expiries = 64;

// The process-wide table of pending sign-ins. A watchdog thread ends those that
// outlive their expiry, so a sign-in nobody finishes never leaves its process behind.
struct PendingTable {
    // Guards every other member; `changed` is notified when an entry is added.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, PendingLogin, std::less<>> entries;
    std::deque<std::string> expired_ids;
    bool watchdog_running = false;

    // Called with `mutex` held.
    void remember_expired(std::string id) {
        expired_ids.push_back(std::move(id));
        if (expired_ids.size() > remembered_expiries) expired_ids.pop_front();
    }
    [[nodiscard]] bool has_expired(std::string_view id) const {
        return std::find(expired_ids.begin(), expired_ids.end(), id) != expired_ids.end();
    }

    // Runs for the life of the process. It holds `mutex` except while it waits, so each pass sees
    // a stable table.
    void watch() {
        std::unique_lock lock(mutex);
        for (;;) {
            auto now = runtime::Clock::now();
            std::vector<PendingLogin> expired;
            // Stays at the maximum when no entry is left to wait for, which selects the wait
            // without a deadline below.
            auto next = runtime::Clock::time_point::max();
            for (auto entry = entries.begin(); entry != entries.end();) {
                if (entry->second.expires <= now) {
                    remember_expired(entry->first);
                    // The entry is moved out before it is erased, so the child can still be
                    // terminated once the scan is done.
                    expired.push_back(std::move(entry->second));
                    entry = entries.erase(entry);
                } else {
                    next = std::min(next, entry->second.expires);
                    ++entry;
                }
            }
            for (auto& login : expired) (void)login.child.terminate(util::Termination::kill_group);
            // Destroys the ended children now; the vector would otherwise keep them until the
            // coming wait is over.
            expired.clear();
            // With an empty table only a new sign-in can wake the thread. Otherwise it sleeps
            // until the nearest expiry, and a new entry wakes it early so that the nearest expiry
            // is worked out again.
            if (next == runtime::Clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, next);
        }
    }
};

PendingTable& pending() {
    // Never destroyed: the watchdog thread may outlive static destruction.
    static auto* table = new PendingTable;
    return *table;
}

std::chrono::milliseconds pending_lifetime() {
    return seconds_setting("LOGIN_PENDING_TIMEOUT_SECONDS", 900);
}

std::chrono::milliseconds url_wait() {
    return seconds_setting("LOGIN_URL_WAIT_SECONDS", 8);
}

std::chrono::milliseconds code_wait() {
    return seconds_setting("LOGIN_CODE_TIMEOUT_SECONDS", 60);
}

std::vector<std::string> sign_in_args(std::string_view engine) {
    if (engine == "claude") return {"auth", "login", "--claudeai"};
    return {"login"};
}

// The last line that is not blank (the line itself untrimmed).
std::optional<std::string> last_non_blank(std::string_view text) {
    auto lines = split_lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!trim(*line).empty()) return std::string(*line);
    return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The output without the line that held the sign-in address, so a silent
// failure is not reported with the address itself as its reason. The two
// streams are read side by side, so the address need not come first.
std::string without_address(std::string_view output, std::string_view url) {
    std::string kept;
    while (!output.empty()) {
        auto end = output.find('\n');
        // Without a newline `end` is npos and substr takes the rest, so an unfinished last line is
        // tested too before the loop stops.
        auto line = output.substr(0, end);
        if (line.find(url) == std::string_view::npos) {
            kept += line;
            kept += '\n';
        }
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return kept;
}

// Turns an exited child into the final answer. Success ignores the output; a failure gives the
// last line that is not blank and does not hold the address. With an engine given, its name is
// masked: "codex: access denied" reads "engine: access denied".
EngineLoginPoll finished(util::ExitStatus status, std::string const& output, std::string_view url,
                         std::optional<std::string_view> engine) {
    if (status.success()) return {true, true, "Sign-in complete"};
    auto line = last_non_blank(without_address(output, url));
    if (!line) return {true, false, "Sign-in failed"};
    return {true, false, engine ? replace_all(*line, *engine, "engine") : *line};
}

}  // namespace

Status open_browser(std::string_view address) {
    util::SpawnOptions options;
    options.program = shell::opener_program();
    options.args = {std::string(address)};
    options.environment = util::environment_snapshot();
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    auto opener = util::spawn(options);
    if (!opener) return std::unexpected("failed to open browser: " + opener.error());
    // The sign-in does not wait for the browser; a thread of its own reaps the opener.
    std::thread([opener = std::move(*opener)]() mutable { (void)opener.wait(); }).detach();
    return {};
}

util::Json to_json(EngineLoginStart const& start) {
    util::Json json = util::Json::object();
    json["loginId"] = start.login_id;
    json["engine"] = start.engine;
    json["authUrl"] = start.auth_url;
    json["requiresCode"] = start.requires_code;
    json["message"] = start.message;
    return json;
}

util::Json to_json(EngineLoginPoll const& poll) {
    util::Json json = util::Json::object();
    json["complete"] = poll.complete;
    json["ok"] = poll.ok;
    json["message"] = poll.message;
    return json;
}

util::Json to_json(EngineLogoutResult const& result) {
    util::Json json = util::Json::object();
    json["ok"] = result.ok;
    json["message"] = result.message;
    return json;
}

std::optional<std::string> find_sign_in_url(std::string_view output) {
    // Escape sequences are stripped first, since one printed directly after the address would
    // otherwise be read as part of it.
    auto text = util::strip_ansi(output);
    auto start = text.find("https://");
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = start;
    while (end < text.size()) {
        char c = text[end];
        // Quotes, angle brackets and white space end the address, as tools often print it inside a
        // sentence or markup.
        if (c == '"' || c == '\'' || c == '<' || c == '>' || white_space_length(std::string_view(text).substr(end)) > 0)
            break;
        ++end;
    }
    std::string url = text.substr(start, end - start);
    while (url.ends_with('.')) url.pop_back();
    return url;
}

std::vector<std::string> accepted_sign_in_origins(std::string_view engine) {
    // Stays empty for an engine that is neither of the two below, which leaves no origins, so
    // sign_in_url_accepted refuses every address for it.
    std::string configured;
    if (engine == "claude")
        configured = util::setting_or("CLAUDE_SIGNIN_ORIGINS", "https://claude.ai/,https://claude.com/");
    else if (engine == "codex")
        configured = util::setting_or("CODEX_SIGNIN_ORIGINS", "https://auth.openai.com/");
    std::vector<std::string> origins;
    std::string_view rest = configured;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto entry = trim(rest.substr(0, comma));
        // Only "https://<host>/" counts, so a setting can never widen the test to a prefix
        // that another host could satisfy.
        if (auto url = util::Url::parse(entry); url && url->is_https() && !url->host.empty() && url->path == "/" &&
                                                !url->query && !url->fragment && url->userinfo.empty() &&
                                                entry.ends_with('/'))
            origins.emplace_back(entry);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return origins;
}

// A plain prefix test is enough because each origin ends in "/" right after the host: a longer
// host name that merely begins with an accepted one differs at that character.
bool sign_in_url_accepted(std::string_view engine, std::string_view url) {
    for (auto const& origin : accepted_sign_in_origins(engine))
        if (url.starts_with(origin)) return true;
    return false;
}

std::string login_id(std::string_view engine) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0, not a negative number whose sign would add another "-" to
    // the id.
    long long millis = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    std::uint64_t random = 0;
    if (auto bytes = util::random_bytes(sizeof random))
        for (unsigned char byte : *bytes) random = (random << 8) | byte;
    // Sixteen hexadecimal digits for 64 bits, plus the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random));
    return std::string(engine) + "-" + std::to_string(millis) + "-" + hex;
}

Result<EngineLoginStart> engine_login(std::string_view engine) {
    if (auto checked = check_engine(engine); !checked) return std::unexpected(checked.error());
    // The mode is switched before the tool is even looked up, and a later failure in this function
    // does not switch it back.
    if (auto mode = set_engine_auth_mode(engine, "subscription"); !mode) return std::unexpected(mode.error());
    auto executable = resolve_bin(engine);
    if (!executable) return std::unexpected(std::string(engine) + " builder is not prepared");

    util::SpawnOptions options;
    options.program = *executable;
    options.args = sign_in_args(engine);
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    options.environment = util::environment_snapshot();
    // A tool that honours BROWSER runs the command `true`, which does nothing, so the address is
    // opened only below, after it has been checked.
    apply_pairs(options.environment, {{"NO_COLOR", "1"}, {"TERM", "dumb"}, {"BROWSER", "true"}});
    // An API key inherited from the application must not reach a tool that is meant to sign in
    // with a subscription.
    for (auto name : api_key_names)
        if (auto found = options.environment.find(name); found != options.environment.end())
            options.environment.erase(found);
    apply_pairs(options.environment, engine_env());
    options.standard_input = options.standard_output = options.standard_error = util::Stdio::pipe;
    // A session of its own lets kill_group end the tool's helpers along with it without touching
    // the application.
    options.session = util::Session::new_session;
    auto child = util::spawn(options);
    if (!child) return std::unexpected("failed to start " + std::string(engine) + " sign-in: " + child.error());

    auto output = std::make_shared<SharedOutput>();
    auto input = child->take_stdin();
    spawn_reader(child->take_stdout(), output);
    spawn_reader(child->take_stderr(), output);
    // Every failure from here on ends the child (its destructor kills the group).

    std::optional<std::string> url;
    // With the default of 8 seconds this is 8000 / 200 = 40 looks; a setting under 200 ms still
    // gets one.
    auto const attempts = std::max<long long>(1, url_wait() / 200ms);
    for (long long attempt = 0; attempt < attempts && !url; ++attempt) {
        // The exit is checked before the output, so a tool that has already ended is reported as a
        // failure even if it printed an address.
        auto exited = child->try_wait();
        if (!exited) return std::unexpected(exited.error());
        if (*exited) {
            auto text = output->copy_after_end(5s);
            std::string detail = trim(text).empty() ? (*exited)->describe() : std::string(split_lines(text).back());
            return std::unexpected(std::string(engine) + " sign-in exited early: " + detail);
        }
        // The whole text is searched on each look, because an address may arrive in pieces over
        // several reads.
        if (auto found = find_sign_in_url(output->copy())) {
            if (!sign_in_url_accepted(engine, *found))
                return std::unexpected("refused unexpected " + std::string(engine) + " sign-in URL");
            url = std::move(found);
            break;
        }
        runtime::sleep_for(200ms);
    }
    if (!url) return std::unexpected(std::string(engine) + " did not provide a browser sign-in URL");

    // The browser opens before the entry is filed, so a failure here leaves nothing in the table
    // and returning ends the child.
    if (auto opened = open_browser(*url); !opened) return std::unexpected(opened.error());

    auto id = login_id(engine);
    {
        auto& table = pending();
        std::lock_guard lock(table.mutex);
        // The child and its input move into the table; from here the watchdog, a poll, a submitted
        // code or a logout decides when it ends.
        table.entries.emplace(id, PendingLogin{.engine = std::string(engine),
                                               .child = std::move(*child),
                                               .input = std::move(input),
                                               .output = output,
                                               .url = *url,
                                               .expires = runtime::deadline_after(pending_lifetime())});
        // The flag is read and set under the lock, so two sign-ins starting together still create
        // one watchdog.
        if (!table.watchdog_running) {
            table.watchdog_running = true;
            std::thread([&table] { table.watch(); }).detach();
        }
        table.changed.notify_all();
    }
    // Only this engine shows a code that has to be brought back through engine_login_submit_code;
    // the other finishes by itself and is just polled.
    bool claude = engine == "claude";
    return EngineLoginStart{
        .login_id = id,
        .engine = std::string(engine),
        .auth_url = *url,
        .requires_code = claude,
        .message = claude ? "Paste the authorization code shown by Claude." : "Finish sign-in in the browser."};
}

Result<EngineLoginPoll> engine_login_poll(std::string_view id) {
    auto& table = pending();
    std::unique_lock lock(table.mutex);
    auto entry = table.entries.find(id);
    if (entry == table.entries.end()) {
        // An expired sign-in never finished: it must not read as a success.
        if (table.has_expired(id)) return EngineLoginPoll{true, false, expired_message};
        return EngineLoginPoll{true, true, "Sign-in finished"};
    }
    // The exit is looked at before the expiry, so a sign-in that finished just before its time ran
    // out still reports its real result.
    auto exited = entry->second.child.try_wait();
    if (!exited) return std::unexpected(exited.error());
    if (!*exited && entry->second.expires <= runtime::Clock::now()) {
        // Past its expiry but not yet seen by the watchdog.
        table.remember_expired(entry->first);
        (void)entry->second.child.terminate(util::Termination::kill_group);
        table.entries.erase(entry);
        return EngineLoginPoll{true, false, expired_message};
    }
    // The only answer that leaves the entry in place; polling can go on with the same id.
    if (!*exited) return EngineLoginPoll{false, false, "Waiting for browser sign-in"};
    auto login = std::move(entry->second);
    table.entries.erase(entry);
    // The copy below may wait up to five seconds for the streams to end, and holding the lock that
    // long would stall other sign-ins and the watchdog.
    lock.unlock();
    return finished(**exited, login.output->copy_after_end(5s), login.url, login.engine);
}

Result<EngineLoginPoll> engine_login_submit_code(std::string_view id, std::string_view code) {
    auto trimmed = trim(code);
    // A blank code is refused before the table is touched, so the sign-in stays pending and the
    // user can try again.
    if (trimmed.empty()) return std::unexpected("authorization code is required");
    std::optional<PendingLogin> login;
    {
        auto& table = pending();
        std::lock_guard lock(table.mutex);
        auto entry = table.entries.find(id);
        if (entry == table.entries.end()) return std::unexpected("sign-in session expired");
        bool expired = entry->second.expires <= runtime::Clock::now();
        if (expired) table.remember_expired(entry->first);
        // Taking the entry out makes this the sole attempt: whatever happens next, the id cannot
        // be used for a second code. `login` lives outside this block, so an expired child is
        // destroyed after the lock is released.
        login.emplace(std::move(entry->second));
        table.entries.erase(entry);
        if (expired) return std::unexpected("sign-in session expired");
    }
    // From here the entry is ours alone; dropping it ends the child.
    if (!login->input) {
        (void)login->child.terminate(util::Termination::kill_group);
        return std::unexpected("sign-in process is not accepting a code");
    }
    // The newline completes the line for a tool that reads its input line by line.
    if (auto written = util::write_all(login->input.get(), std::string(trimmed) + "\n"); !written) {
        (void)login->child.terminate(util::Termination::kill_group);
        return std::unexpected(written.error());
    }
    // Closing the pipe gives the tool an end of input, so it cannot sit waiting for a further
    // line.
    login->input.reset();
    auto exited = login->child.wait_for(code_wait());
    if (!exited) {
        (void)login->child.terminate(util::Termination::kill_group);
        return std::unexpected(exited.error());
    }
    // Still running after the code wait, 60 seconds by default. This is a completed but
    // unsuccessful answer, not an error, so the caller stops polling.
    if (!*exited) {
        (void)login->child.terminate(util::Termination::kill_group);
        return EngineLoginPoll{true, false, "Sign-in timed out"};
    }
    // No engine is passed, so the tool's last line keeps the engine's name, unlike in
    // engine_login_poll.
    return finished(**exited, login->output->copy_after_end(5s), login->url, std::nullopt);
}

Result<EngineLogoutResult> engine_logout(std::string_view engine) {
    if (auto checked = check_engine(engine); !checked) return std::unexpected(checked.error());
    {
        // Declared before the lock, so these children are destroyed only after the table has been
        // released.
        std::vector<PendingLogin> ended;
        auto& table = pending();
        std::lock_guard lock(table.mutex);
        // Pending sign-ins of this engine end before the logout runs, so that one of them cannot
        // finish afterwards and link the subscription again.
        for (auto entry = table.entries.begin(); entry != table.entries.end();) {
            if (entry->second.engine == engine) {
                ended.push_back(std::move(entry->second));
                entry = table.entries.erase(entry);
            } else {
                ++entry;
            }
        }
        for (auto& login : ended) (void)login.child.terminate(util::Termination::kill_group);
    }
    auto executable = resolve_bin(engine);
    if (!executable) return std::unexpected(std::string(engine) + " builder is not prepared");
    std::vector<std::string> args =
        engine == "claude" ? std::vector<std::string>{"auth", "logout"} : std::vector<std::string>{"logout"};
    auto const failed = "failed to unlink " + std::string(engine) + " subscription";
    auto run = run_engine_tool(*executable, args, api_key_names, engine_tool_time_limit());
    if (!run) return std::unexpected(failed + ": " + run.error());
    // Both streams are joined and lowered in case because the phrases below may appear on either
    // one and in varying capitals.
    auto output = lower_ascii(util::sanitize_utf8(run->standard_output) + util::sanitize_utf8(run->standard_error));
    bool signed_out = run->status.success();
    // Having nothing to unlink counts as success: exit status 1 with "Not logged in" still gives
    // "Subscription unlinked".
    for (auto phrase : {"not logged in", "not signed in", "no credentials", "no authentication"})
        signed_out = signed_out || output.find(phrase) != std::string::npos;
    if (signed_out) return EngineLogoutResult{true, "Subscription unlinked"};
    // The agent's own last words are the reason; the fixed text only stands in for silence.
    auto line =
        last_nonempty_line(util::sanitize_utf8(run->standard_output) + util::sanitize_utf8(run->standard_error));
    return std::unexpected(line.value_or(failed));
}

// Counts children that have exited but have not been polled yet, since their entries stay until
// something takes them out.
std::size_t pending_login_count() {
    auto& table = pending();
    std::lock_guard lock(table.mutex);
    return table.entries.size();
}

}  // namespace setup
