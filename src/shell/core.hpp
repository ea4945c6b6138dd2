#pragma once

#include "shell/application.hpp"
#include "shell/updater.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The framework's own state behind every App handle: the context, the backend,
// the handlers, the managed objects and the pages' event subscriptions.
class Core final : public PlatformHost, public std::enable_shared_from_this<Core> {
public:
    Core(Context context, std::unique_ptr<Platform> platform, std::vector<Extension> extensions, Handlers handlers);

    Context const& context() const { return context_; }
    Platform& platform() const { return *platform_; }
    StateRegistry& registry() { return registry_; }
    bool has_extension(Extension extension) const;
    // Null unless the updater extension is registered.
    std::shared_ptr<Updater> const& updater() const { return updater_; }

    // Any thread.
    void emit(std::string_view event, Json const& payload);
    std::uint64_t listen(std::string const& webview_label, std::string const& event);
    void unlisten(std::string const& webview_label, std::uint64_t id);
    void request_exit(int code, bool restart);
    void run_on_main(std::function<void()> task);
    void allow_frames_from(std::string origin);

    Result<RunOutcome> run();

    // PlatformHost; main thread.
    void loop_ready() override;
    void page_request(PageRequest request, Reply reply) override;
    bool window_close_requested(std::string const& label) override;
    void exit_requested() override;
    void reopen() override;
    void tray_menu_event(std::string const& item_id) override;
    void page_loaded(std::string const& webview_label) override;
    std::string page_policy(std::string_view page_key) override;

private:
    App handle() { return App(shared_from_this()); }
    void handle_exit_request(std::optional<int> code, bool restart);
    // Main thread: hands every event message emitted so far to its page.
    void deliver_outgoing();
    void dispatch(PageRequest const& request, Reply reply);

    Context context_;
    std::unique_ptr<Platform> platform_;
    std::vector<Extension> extensions_;
    std::shared_ptr<Updater> updater_;
    Handlers handlers_;
    StateRegistry registry_;

    std::mutex listeners_mutex_;
    // webview label -> listener id -> event name
    std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> listeners_;
    std::uint64_t next_listener_id_ = 1;

    std::mutex outgoing_mutex_;
    std::vector<std::pair<std::string, Json>> outgoing_;  // webview label, message; not yet delivered
    bool delivery_scheduled_ = false;

    std::mutex frames_mutex_;
    std::vector<std::string> frame_origins_;

    std::optional<std::string> setup_error_;
    RunOutcome outcome_;
};

// Whether a page URL belongs to the application's own interface.
[[nodiscard]] bool is_app_page(std::string_view url);
[[nodiscard]] Origin origin_of(std::string_view page_url);

}  // namespace shell
