/*
 * Implements the platform interface in memory: window and web view calls edit records in maps,
 * while dialogs, emitted events and deliveries collect in lists that a test reads back as copies.
 * The thread inside run() executes queued tasks one at a time; post() feeds that queue, and
 * driving calls such as send() and close_window() put work on it and block for the result. One
 * non-recursive mutex guards the queue, flags and records, so it is released before the host, a
 * navigation handler or a task runs, as these may call back in. Once quit() is called, tasks still
 * queued do not run.
 */
#include "shell/headless/headless_platform.hpp"

#include "shell/headless/stdio_page.hpp"

#include "util/settings.hpp"

#include <csignal>
#include <future>

namespace shell::headless {
namespace {

// Set by SIGTERM and SIGINT; the loop turns it into an exit request.
volatile std::sig_atomic_t quit_signal = 0;

// A signal handler may do very little, so it takes no lock and notifies nobody; it sets a flag
// that loop() polls.
extern "C" void on_quit_signal(int) {
    quit_signal = 1;
}

Status missing_window(std::string_view label) {
    return std::unexpected("window not found: " + std::string(label));
}
Status missing_webview(std::string_view label) {
    return std::unexpected("webview not found: " + std::string(label));
}

}  // namespace

// The environment is read once, here, so later changes to these variables do not affect an
// existing platform.
HeadlessPlatform::HeadlessPlatform()
    : fault_(util::env_var("ZANDREL_HEADLESS_FAULT").value_or("")),
      stdio_page_(util::env_var("ZANDREL_HEADLESS_PAGE").value_or("") == "stdio") {}

HeadlessPlatform::~HeadlessPlatform() = default;

Status HeadlessPlatform::run(PlatformHost& host, Context const& context) {
    {
        // The thread that calls run() becomes the main thread. These fields are set together,
        // before any host call, so on_main_thread() already holds true inside loop_ready().
        std::lock_guard lock(mutex_);
        main_thread_ = std::this_thread::get_id();
        host_ = &host;
        running_ = true;
    }
    std::signal(SIGTERM, on_quit_signal);
    std::signal(SIGINT, on_quit_signal);
    for (auto const& window : context.config.windows)
        if (auto created = create_window(window); !created) return created;
    // Called without the lock, because the host may create windows or post tasks from here. ready_
    // is set only afterwards, so wait_until_ready() cannot return true while this call is still in
    // progress.
    host.loop_ready();
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    wake_.notify_all();
    if (stdio_page_) serve_stdio_page(*this);
    loop();
    // Declared outside the locked block so that the leftover tasks are destroyed after the mutex
    // is released. Destroying a task destroys what it captured, and such a destructor could call
    // back into this object.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        host_ = nullptr;
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    return {};
}

// Runs until quitting_ is set. Each pass takes at most one task, oldest first, and runs it with
// the mutex released.
void HeadlessPlatform::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The wait is bounded because the signal handler cannot notify wake_. On an idle loop
            // a signal is noticed at the next timeout, after about 50 ms at most; a posted task or
            // quit() wakes it sooner.
            wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return quitting_ || !tasks_.empty(); });
            // Checked before the queue, so quitting wins over pending work: with three tasks
            // queued when quit() is called, none of the three starts.
            if (quitting_) return;
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (quit_signal) {
            // Cleared before the host is told, so a signal that arrives during exit_requested()
            // stays set and is handled on a later pass.
            quit_signal = 0;
            host_->exit_requested();
        }
        // The task is empty when the wait timed out. It runs unlocked, so it may post more work,
        // which goes to the back of the queue.
        if (task) task();
    }
}

// Callable from any thread, including from a task on the loop. Nothing sets quitting_ back, so one
// object serves a single run of the loop.
void HeadlessPlatform::quit() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

// Tasks posted before run() wait in the queue until the loop starts; those posted after quit() are
// discarded without notice to the caller.
void HeadlessPlatform::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (quitting_) return;
        tasks_.push_back(std::move(task));
    }
    // The loop and wait_until_ready() sleep on the same condition variable, so waking just one
    // sleeper could pick the wrong one and leave the task waiting.
    wake_.notify_all();
}

// False before run() starts and after its loop has ended, even on the thread that called it.
bool HeadlessPlatform::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return running_ && std::this_thread::get_id() == main_thread_;
}

// Makes the window and its page's web view under one label, which is why close_window() can erase
// both by that label. A label already in use has its records replaced. The page fills the window:
// 800 by 600 gives bounds 0, 0, 800, 600. Its first address goes straight into the history, with
// no navigation handler asked.
Status HeadlessPlatform::create_window(WindowConfig const& window) {
    std::lock_guard lock(mutex_);
    windows_[window.label] = WindowRecord{.config = window};
    WebviewSpec page;
    page.window_label = window.label;
    page.label = window.label;
    page.url = window.url;
    page.bounds = {0, 0, double(window.width), double(window.height)};
    page.kind = PageKind::app;
    webviews_[window.label] =
        WebviewRecord{.spec = std::move(page), .history = {window.url}, .backs = 0, .forwards = 0, .reloads = 0};
    return {};
}

bool HeadlessPlatform::has_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

Result<bool> HeadlessPlatform::window_visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected("window not found: " + std::string(label));
    return found->second.visible;
}

// Changes touch the named window alone, so focusing one does not take focus from another.
Status HeadlessPlatform::window_action(std::string_view label, WindowAction action) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return missing_window(label);
    auto& window = found->second;
    switch (action) {
        case WindowAction::show:
            window.visible = true;
            break;
        case WindowAction::hide:
            window.visible = false;
            // Showing the window again does not restore focus: after hide then show it is visible
            // but unfocused until a focus action.
            window.focused = false;
            break;
        case WindowAction::unminimize:
            window.minimized = false;
            break;
        case WindowAction::focus:
            window.focused = true;
            break;
        case WindowAction::start_dragging:
            ++window.drags;
            break;
        case WindowAction::toggle_maximize:
            window.maximized = !window.maximized;
            break;
    }
    return {};
}

// The view is registered first and then navigated, so its handler is asked about the first address
// too. If the handler cancels, the call still succeeds and the view exists with no address and an
// empty history.
Status HeadlessPlatform::create_webview(WebviewSpec const& spec) {
    {
        std::lock_guard lock(mutex_);
        if (!windows_.contains(spec.window_label)) return missing_window(spec.window_label);
        if (webviews_.contains(spec.label))
            return std::unexpected("a webview with label `" + spec.label + "` already exists");
        auto record = WebviewRecord{.spec = spec, .history = {}, .backs = 0, .forwards = 0, .reloads = 0};
        // go() fills in the address once the navigation is allowed; until then the record must not
        // claim to be there.
        record.spec.url.clear();
        webviews_[spec.label] = std::move(record);
    }
    (void)go(spec.label, spec.url);
    return {};
}

// An error means only that the view is unknown. A navigation its handler cancels still returns
// success, and the address stays as it was.
Status HeadlessPlatform::navigate_webview(std::string_view label, std::string_view url) {
    if (!has_webview(label)) return missing_webview(label);
    (void)go(label, url);
    return {};
}

// Works in two locked steps with the handler between them. With history [a], an allowed move to b
// sets the address to b and the history to [a, b], then reports the address and tells the host the
// page loaded; a cancelled one changes nothing and reports nothing.
bool HeadlessPlatform::go(std::string_view label, std::string_view url) {
    std::function<Navigation(std::string const&)> decide;
    std::function<void(std::string const&)> report;
    {
        std::lock_guard lock(mutex_);
        auto found = webviews_.find(label);
        if (found == webviews_.end()) return false;
        // Copied out so that the handlers stay alive even if the view is closed while one of them
        // runs.
        decide = found->second.spec.on_navigation;
        report = found->second.spec.on_address;
    }
    // The handlers run without the lock, as a real view calls them from its loop.
    if (decide && decide(std::string(url)) == Navigation::cancel) return false;
    {
        std::lock_guard lock(mutex_);
        // Looked up again because the handler may have closed the view, which would leave the
        // earlier iterator dangling.
        auto found = webviews_.find(label);
        if (found == webviews_.end()) return false;
        found->second.spec.url = std::string(url);
        found->second.history.emplace_back(url);
    }
    if (report) report(std::string(url));
    host_->page_loaded(std::string(label));
    return true;
}

Status HeadlessPlatform::set_webview_position(std::string_view label, double x, double y) {
    std::lock_guard lock(mutex_);
    auto found = webviews_.find(label);
    if (found == webviews_.end()) return missing_webview(label);
    found->second.spec.bounds.x = x;
    found->second.spec.bounds.y = y;
    return {};
}

Status HeadlessPlatform::set_webview_size(std::string_view label, double width, double height) {
    std::lock_guard lock(mutex_);
    auto found = webviews_.find(label);
    if (found == webviews_.end()) return missing_webview(label);
    found->second.spec.bounds.width = width;
    found->second.spec.bounds.height = height;
    return {};
}

// Back and forward only count; the address and history stay as they are.
Status HeadlessPlatform::webview_action(std::string_view label, WebviewAction action) {
    {
        std::lock_guard lock(mutex_);
        auto found = webviews_.find(label);
        if (found == webviews_.end()) return missing_webview(label);
        switch (action) {
            case WebviewAction::close:
                webviews_.erase(found);
                // A closed view has no page left to load, so this returns before the host is
                // notified.
                return {};
            case WebviewAction::reload:
                ++found->second.reloads;
                break;
            case WebviewAction::back:
                ++found->second.backs;
                break;
            case WebviewAction::forward:
                ++found->second.forwards;
                break;
        }
    }
    // Outside the locked block, so the host may call platform methods in response.
    host_->page_loaded(std::string(label));
    return {};
}

bool HeadlessPlatform::has_webview(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return webviews_.contains(label);
}

// Three messages in one call add three deliveries but raise delivery_calls_ by one, which lets a
// test check batching. An unknown view records nothing and is not counted.
Status HeadlessPlatform::deliver_events(std::string_view webview_label, std::vector<Json> const& messages) {
    std::lock_guard lock(mutex_);
    if (!webviews_.contains(webview_label)) return missing_webview(webview_label);
    for (auto const& message : messages) {
        deliveries_.push_back({std::string(webview_label), message});
        // Written while the lock is held, so lines leave in the same order as the entries in
        // deliveries_.
        if (stdio_page_ && webview_label == "main") write_stdio_line(Json{{"delivery", message}});
    }
    ++delivery_calls_;
    return {};
}

// Only records the dialog; the callback waits until answer_dialog() reaches it.
void HeadlessPlatform::show_message_dialog(MessageDialog dialog, std::function<void(bool ok)> on_answer) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({std::move(dialog), std::move(on_answer), false});
}

// The reply is fixed when the dialog is shown, so a later answer_file_dialogs_with() affects only
// later dialogs. The same stored answer serves each dialog until replaced, and the callback gets
// an empty optional if none was set.
void HeadlessPlatform::show_file_dialog(FileDialog dialog,
                                        std::function<void(std::optional<std::vector<std::string>>)> on_answer) {
    std::optional<std::vector<std::string>> answer;
    {
        std::lock_guard lock(mutex_);
        answer = file_dialog_answer_;
        file_dialogs_.push_back(std::move(dialog));
    }
    // The thread owns the callback and the answer and does not capture this object, so it does not
    // depend on the platform's lifetime.
    std::thread([on_answer = std::move(on_answer), answer = std::move(answer)] { on_answer(answer); }).detach();
}

Status HeadlessPlatform::set_tray(TraySpec const& tray) {
    std::lock_guard lock(mutex_);
    // An injected failure leaves any tray stored earlier in place.
    if (fault_ == "tray") return std::unexpected(std::string("the status-bar item could not be created"));
    tray_ = tray;
    return {};
}

void HeadlessPlatform::observe_emit(std::string_view event, Json const& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), payload});
}

std::optional<ReplyOutcome> HeadlessPlatform::send(std::string command, Json const& payload, std::string window_label,
                                                   std::string webview_label, std::string page_url,
                                                   std::chrono::milliseconds limit) {
    // Serialising here sends structured payloads down the same text path as raw ones.
    return send_raw(std::move(command), payload.dump(), std::move(window_label), std::move(webview_label),
                    std::move(page_url), limit);
}

std::future<ReplyOutcome> HeadlessPlatform::send_async(std::string command, std::string payload,
                                                       std::string window_label, std::string webview_label,
                                                       std::string page_url) {
    // Shared because a promise cannot be copied, while the callback may be. It also keeps the
    // promise alive if the caller gives up on the future before the answer comes.
    auto answer = std::make_shared<std::promise<ReplyOutcome>>();
    auto answered = answer->get_future();
    send_then(PageRequest{.command = std::move(command),
                          .payload = std::move(payload),
                          .window_label = std::move(window_label),
                          .webview_label = std::move(webview_label),
                          .page_url = std::move(page_url)},
              [answer](bool ok, Json const& value) {
                  answer->set_value({ok, value});
              });
    return answered;
}

// The request is handed to the host on the loop, so the caller returns at once. The lambda is
// mutable so that it can move its captures out, which works because a queued task runs once.
void HeadlessPlatform::send_then(PageRequest request, Reply::Sink on_reply) {
    post([this, request = std::move(request), on_reply = std::move(on_reply)]() mutable {
        host_->page_request(std::move(request), Reply(std::move(on_reply)));
    });
}

// Do not call this on the loop thread: the wait would block the very loop that has to process the
// request. A timeout does not withdraw the request, which may still be handled later.
std::optional<ReplyOutcome> HeadlessPlatform::send_raw(std::string command, std::string payload,
                                                       std::string window_label, std::string webview_label,
                                                       std::string page_url, std::chrono::milliseconds limit) {
    auto answered = send_async(std::move(command), std::move(payload), std::move(window_label),
                               std::move(webview_label), std::move(page_url));
    if (answered.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return answered.get();
}

bool HeadlessPlatform::wait_until_ready(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Quitting ends the wait early, giving false if the loop never became ready. ready_ is not
    // cleared afterwards, so a loop that was ready and has quit still gives true.
    return wake_.wait_for(lock, limit, [&] { return ready_ || quitting_; }) && ready_;
}

// Must not be called from the loop thread, since the queued task could not start until the current
// one returned. Callers below capture their locals by reference, which relies on this blocking
// until the task has run.
void HeadlessPlatform::sync(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([task = std::move(task), done] {
        task();
        done->set_value();
    });
    try {
        finished.get();
    } catch (std::future_error const&) {
    }
}

bool HeadlessPlatform::close_window(std::string const& label) {
    bool closed = false;
    sync([&] {
        closed = host_->window_close_requested(label);
        if (closed) {
            // Locked only after the host has decided, because the host may use the platform while
            // deciding. If it refuses, both records stay.
            std::lock_guard lock(mutex_);
            windows_.erase(label);
            webviews_.erase(label);
        }
    });
    return closed;
}

void HeadlessPlatform::reload_page(std::string const& label) {
    sync([&] { (void)webview_action(label, WebviewAction::reload); });
}

// False when the view is unknown or its handler cancels.
bool HeadlessPlatform::page_navigates(std::string const& label, std::string const& url) {
    bool went = false;
    sync([&] { went = go(label, url); });
    return went;
}

void HeadlessPlatform::reopen() {
    sync([&] { host_->reopen(); });
}

void HeadlessPlatform::request_quit() {
    sync([&] { host_->exit_requested(); });
}

void HeadlessPlatform::choose_tray_item(std::string const& id) {
    sync([&] { host_->tray_menu_event(id); });
}

std::string HeadlessPlatform::page_policy(std::string_view page_key) {
    std::string policy;
    sync([&] { policy = host_->page_policy(page_key); });
    return policy;
}

// Answered records stay in the list, so with three dialogs and the first answered, the next call
// picks the second.
bool HeadlessPlatform::answer_dialog(bool ok) {
    std::function<void(bool)> on_answer;
    {
        std::lock_guard lock(mutex_);
        for (auto& record : dialogs_) {
            if (record.answered) continue;
            // Marked under the lock so that two concurrent callers cannot answer the same dialog.
            record.answered = true;
            // The callback may hold the application; an answered dialog lets it go.
            on_answer = std::move(record.on_answer);
            // A moved-from std::function is left in an unspecified state, so it is cleared
            // explicitly to be sure the record holds nothing.
            record.on_answer = nullptr;
            break;
        }
    }
    if (!on_answer) return false;
    // As on a real desktop, the answer arrives on a thread of its own.
    std::thread([on_answer, ok] { on_answer(ok); }).join();
    return true;
}

void HeadlessPlatform::answer_file_dialogs_with(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mutex_);
    file_dialog_answer_ = std::move(paths);
}

// Returns a copy taken under the lock, as do the readers below, because the loop may go on adding
// entries while a test looks at the result.
std::vector<EmittedEvent> HeadlessPlatform::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::vector<Delivery> HeadlessPlatform::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

std::size_t HeadlessPlatform::delivery_calls() const {
    std::lock_guard lock(mutex_);
    return delivery_calls_;
}

std::vector<FileDialog> HeadlessPlatform::file_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_dialogs_;
}

// Includes dialogs already answered, in the order they were shown.
std::vector<MessageDialog> HeadlessPlatform::dialogs() const {
    std::lock_guard lock(mutex_);
    std::vector<MessageDialog> shown;
    for (auto const& record : dialogs_) shown.push_back(record.dialog);
    return shown;
}

std::optional<TraySpec> HeadlessPlatform::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

std::optional<WindowRecord> HeadlessPlatform::window(std::string const& label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

std::optional<WebviewRecord> HeadlessPlatform::webview(std::string const& label) const {
    std::lock_guard lock(mutex_);
    auto found = webviews_.find(label);
    if (found == webviews_.end()) return std::nullopt;
    return found->second;
}

// Labels come out in sorted order, the order of the map, not the order of creation.
std::vector<std::string> HeadlessPlatform::webview_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (auto const& [label, record] : webviews_) labels.push_back(label);
    return labels;
}

// Gives null when the platform is of another type.
HeadlessPlatform* headless_platform(Platform& platform) {
    return dynamic_cast<HeadlessPlatform*>(&platform);
}

}  // namespace shell::headless

namespace shell {

Result<std::unique_ptr<Platform>> create_platform() {
    // This fault has to be checked here, before an object exists; the tray fault is checked later,
    // in set_tray().
    if (util::env_var("ZANDREL_HEADLESS_FAULT").value_or("") == "build")
        return std::unexpected(std::string("the display could not be opened"));
    return std::make_unique<headless::HeadlessPlatform>();
}

}  // namespace shell
