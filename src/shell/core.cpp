#include "shell/core.hpp"

#include "shell/app_scheme.hpp"
#include "shell/page_policy.hpp"
#include "shell/platform_commands.hpp"

#include <future>
#include <map>
#include <utility>

namespace shell {

bool is_app_page(std::string_view url) {
    if (!url.starts_with(app_origin)) return false;
    auto rest = url.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Origin origin_of(std::string_view page_url) {
    if (is_app_page(page_url)) return Origin::local();
    return Origin::remote(std::string(page_url));
}

Core::Core(Context context, std::unique_ptr<Platform> platform, std::vector<Extension> extensions, Handlers handlers)
    : context_(std::move(context)),
      platform_(std::move(platform)),
      extensions_(std::move(extensions)),
      handlers_(std::move(handlers)) {
    if (has_extension(Extension::updater)) updater_ = std::make_shared<Updater>(context_);
}

bool Core::has_extension(Extension extension) const {
    for (auto e : extensions_)
        if (e == extension) return true;
    return false;
}

void Core::emit(std::string_view event, Json const& payload) {
    platform_->observe_emit(event, payload);
    std::vector<std::pair<std::string, Json>> deliveries;
    {
        std::lock_guard lock(listeners_mutex_);
        for (auto const& [webview, ids] : listeners_)
            for (auto const& [id, name] : ids)
                if (name == event)
                    deliveries.emplace_back(webview, Json{{"event", event}, {"id", id}, {"payload", payload}});
    }
    if (deliveries.empty()) return;
    bool schedule = false;
    {
        std::lock_guard lock(outgoing_mutex_);
        for (auto& delivery : deliveries) outgoing_.push_back(std::move(delivery));
        schedule = !std::exchange(delivery_scheduled_, true);
    }
    // Pages are reached on the main thread; the emitter never waits for them. What
    // is emitted before the loop gets there goes along in the same call per page.
    if (schedule) platform_->post([self = shared_from_this()] { self->deliver_outgoing(); });
}

void Core::deliver_outgoing() {
    std::vector<std::pair<std::string, Json>> outgoing;
    {
        std::lock_guard lock(outgoing_mutex_);
        outgoing.swap(outgoing_);
        delivery_scheduled_ = false;
    }
    std::map<std::string, std::vector<Json>, std::less<>> per_page;
    std::vector<std::string> pages;  // in the order they were first addressed
    for (auto& [webview, message] : outgoing) {
        auto& messages = per_page[webview];
        if (messages.empty()) pages.push_back(webview);
        messages.push_back(std::move(message));
    }
    for (auto const& page : pages) (void)platform_->deliver_events(page, per_page[page]);
}

std::uint64_t Core::listen(std::string const& webview_label, std::string const& event) {
    std::lock_guard lock(listeners_mutex_);
    auto id = next_listener_id_++;
    listeners_[webview_label][id] = event;
    return id;
}

void Core::unlisten(std::string const& webview_label, std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    if (auto found = listeners_.find(webview_label); found != listeners_.end()) found->second.erase(id);
}

void Core::run_on_main(std::function<void()> task) {
    if (platform_->on_main_thread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    platform_->post([task = std::move(task), done] {
        task();
        done->set_value();
    });
    // A loop that has ended drops the task, which breaks the promise: the
    // caller goes on instead of waiting forever.
    try {
        finished.get();
    } catch (std::future_error const&) {
    }
}

void Core::allow_frames_from(std::string origin) {
    std::lock_guard lock(frames_mutex_);
    frame_origins_.push_back(std::move(origin));
}

std::string Core::page_policy(std::string_view page_key) {
    std::vector<std::string> hashes;
    if (context_.assets) hashes = context_.assets->csp_hashes(page_key);
    std::lock_guard lock(frames_mutex_);
    return content_security_policy(frame_origins_, hashes);
}

void Core::request_exit(int code, bool restart) {
    platform_->post([self = shared_from_this(), code, restart] { self->handle_exit_request(code, restart); });
}

void Core::handle_exit_request(std::optional<int> code, bool restart) {
    RunEvent request{
        .kind = RunEvent::Kind::exit_requested, .exit_code = code, .restart = restart, .cancellable = true};
    if (handlers_.run_event) handlers_.run_event(handle(), request);
    if (request.exit_prevented()) return;
    outcome_ = RunOutcome{.exit_code = code.value_or(0), .restart = restart};
    RunEvent exit{.kind = RunEvent::Kind::exit, .exit_code = code, .restart = restart, .cancellable = false};
    if (handlers_.run_event) handlers_.run_event(handle(), exit);
    platform_->quit();
}

Result<RunOutcome> Core::run() {
    auto status = platform_->run(*this, context_);
    if (setup_error_) return std::unexpected(*setup_error_);
    if (!status) return std::unexpected(status.error());
    return outcome_;
}

void Core::loop_ready() {
    if (handlers_.setup) {
        if (auto status = handlers_.setup(handle()); !status) {
            setup_error_ = status.error();
            platform_->quit();
            return;
        }
    }
    RunEvent ready;
    ready.kind = RunEvent::Kind::ready;
    if (handlers_.run_event) handlers_.run_event(handle(), ready);
}

void Core::page_request(PageRequest request, Reply reply) {
    // The last resort: a command that throws on the main thread answers with
    // the reason instead of ending the application.
    try {
        dispatch(request, reply);
    } catch (std::exception const& error) {
        reply.reject(failed_command(request.command, error.what()));
    } catch (...) {
        reply.reject(failed_command(request.command, "an unknown error"));
    }
}

void Core::dispatch(PageRequest const& request, Reply reply) {
    auto origin = origin_of(request.page_url);
    auto admission = context_.authority.admit(request.command, request.window_label, request.webview_label, origin);
    if (!admission) {
        reply.reject(admission.error());
        return;
    }
    std::optional<Json> payload;
    if (request.payload.empty()) {
        payload = Json::object();
    } else {
        auto parsed = Json::parse(request.payload, nullptr, false);
        if (!parsed.is_discarded()) payload = std::move(parsed);
    }
    if (admission->kind == Admission::Kind::platform) {
        handle_platform_command(handle(), *this, request, *admission, payload, std::move(reply));
        return;
    }
    Invoke invoke{.command = request.command,
                  .payload = std::move(payload),
                  .window_label = request.window_label,
                  .webview_label = request.webview_label,
                  .reply = reply};
    if (!handlers_.invoke || !handlers_.invoke(handle(), invoke))
        reply.reject("command " + request.command + " not found");
}

bool Core::window_close_requested(std::string const& label) {
    WindowEvent event{.kind = WindowEvent::Kind::close_requested, .label = label};
    if (handlers_.window_event) handlers_.window_event(handle(), event);
    return !event.close_prevented();
}

void Core::exit_requested() {
    handle_exit_request(std::nullopt, false);
}

void Core::reopen() {
    RunEvent event;
    event.kind = RunEvent::Kind::reopen;
    if (handlers_.run_event) handlers_.run_event(handle(), event);
}

void Core::tray_menu_event(std::string const& item_id) {
    if (handlers_.tray_menu_event) handlers_.tray_menu_event(handle(), item_id);
}

void Core::page_loaded(std::string const& webview_label) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(webview_label);
}

}  // namespace shell
