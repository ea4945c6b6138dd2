#include "app/command_table.hpp"

#include "app/demo_server_state.hpp"
#include "app/shell_commands.hpp"
#include "auth/auth_state.hpp"
#include "browser/browser_state.hpp"
#include "build/build_state.hpp"

#include <array>

namespace app {
namespace {

using shell::App;
using shell::Json;

// Early return on the first argument that cannot be read.
#define READ(variable, expression)                                      \
    auto variable = (expression);                                       \
    if (!variable) return std::unexpected(std::move(variable).error())

template <class State>
Result<std::shared_ptr<State>> injected(App const& app, std::string_view parameter, std::string_view command) {
    if (auto state = app.state<State>()) return state;
    return std::unexpected("state not managed for field `" + std::string(parameter) + "` on command `" +
                           std::string(command) + "`");
}

// Commands of areas that have not landed yet answer with this.
Result<Json> not_available(std::string_view command) {
    return std::unexpected(std::string(command) + " is not available yet");
}

Result<Json> done(Status status) {
    if (!status) return std::unexpected(status.error());
    return Json(nullptr);
}

constexpr std::array<Command, 49> commands{{
    {"app_paths", CommandMode::sync, [](App const& app, CommandArgs const&) -> Result<Json> { return app_paths(app); }},
    {"open_external", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(url, args.text("url"));
         return done(open_external(*url));
     }},
    {"tool_status", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return not_available("tool_status"); }},
    {"tool_install", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(name, args.text("name"));
         return not_available("tool_install");
     }},
    {"builders_preflight", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.optional_text("provider"));
         return not_available("builders_preflight");
     }},
    {"engine_auth_status", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return not_available("engine_auth_status");
     }},
    {"set_engine_auth_mode", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         READ(mode, args.text("mode"));
         return not_available("set_engine_auth_mode");
     }},
    {"engine_login", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return not_available("engine_login");
     }},
    {"engine_login_poll", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(login_id, args.text("loginId"));
         return not_available("engine_login_poll");
     }},
    {"engine_login_submit_code", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(login_id, args.text("loginId"));
         READ(code, args.text("code"));
         return not_available("engine_login_submit_code");
     }},
    {"engine_logout", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return not_available("engine_logout");
     }},
    {"provider_key_present", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         return not_available("provider_key_present");
     }},
    {"set_provider_key", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         READ(key, args.text("key"));
         return not_available("set_provider_key");
     }},
    {"clear_provider_key", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         return not_available("clear_provider_key");
     }},
    {"full_disk_access_status", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return not_available("full_disk_access_status"); }},
    {"open_full_disk_access_settings", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return not_available("open_full_disk_access_settings"); }},
    {"engine", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "engine"));
         READ(engine_args, args.text_list("args"));
         return not_available("engine");
     }},
    {"engine_cloud", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "engine_cloud"));
         READ(auth, injected<auth::AuthState>(app, "auth", "engine_cloud"));
         READ(engine_args, args.text_list("args"));
         return not_available("engine_cloud");
     }},
    {"build_start", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_start"));
         READ(requests, args.build_requests("requests"));
         READ(provider, args.text("provider"));
         READ(reasoning, args.text("reasoning"));
         READ(design_tier, args.text("designTier"));
         return not_available("build_start");
     }},
    {"build_stop", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_stop"));
         READ(job_id, args.text("jobId"));
         return not_available("build_stop");
     }},
    {"build_retry", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_retry"));
         READ(job_id, args.text("jobId"));
         return not_available("build_retry");
     }},
    {"build_resume", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_resume"));
         READ(job_id, args.text("jobId"));
         return not_available("build_resume");
     }},
    {"build_list", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_list"));
         return not_available("build_list");
     }},
    {"build_clear", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_clear"));
         return not_available("build_clear");
     }},
    {"build_config", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_config"));
         return not_available("build_config");
     }},
    {"build_set_output_root", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_output_root"));
         READ(path, args.text("path"));
         return not_available("build_set_output_root");
     }},
    {"build_set_concurrency", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_concurrency"));
         READ(value, args.unsigned_integer("value"));
         return not_available("build_set_concurrency");
     }},
    {"build_set_website_ai_model", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_website_ai_model"));
         READ(model, args.text("model"));
         return not_available("build_set_website_ai_model");
     }},
    {"website_ai_status", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "website_ai_status"));
         return not_available("website_ai_status");
     }},
    {"website_ai_pull_model", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "website_ai_pull_model"));
         READ(model, args.text("model"));
         return not_available("website_ai_pull_model");
     }},
    {"demo_url", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(server, injected<DemoServerState>(app, "server", "demo_url"));
         return not_available("demo_url");
     }},
    {"open_demo", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(server, injected<DemoServerState>(app, "server", "open_demo"));
         return not_available("open_demo");
     }},
    {"demo_preview", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(preview_image_path, args.optional_text("previewImagePath"));
         return not_available("demo_preview");
     }},
    {"browser_create_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_create_tab"));
         READ(id, args.text("id"));
         READ(url, args.text("url"));
         READ(x, args.number("x"));
         READ(y, args.number("y"));
         READ(width, args.number("width"));
         READ(height, args.number("height"));
         return not_available("browser_create_tab");
     }},
    {"browser_activate_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_activate_tab"));
         READ(id, args.text("id"));
         READ(x, args.number("x"));
         READ(y, args.number("y"));
         READ(width, args.number("width"));
         READ(height, args.number("height"));
         return not_available("browser_activate_tab");
     }},
    {"browser_navigate_tab", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         READ(url, args.text("url"));
         return not_available("browser_navigate_tab");
     }},
    {"browser_back_tab", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return not_available("browser_back_tab");
     }},
    {"browser_forward_tab", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return not_available("browser_forward_tab");
     }},
    {"browser_reload_tab", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return not_available("browser_reload_tab");
     }},
    {"browser_close_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_close_tab"));
         READ(id, args.text("id"));
         return not_available("browser_close_tab");
     }},
    {"browser_close_all", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_close_all"));
         return not_available("browser_close_all");
     }},
    {"browser_hide_all", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_hide_all"));
         return not_available("browser_hide_all");
     }},
    {"browser_show_tab_menu", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_show_tab_menu"));
         READ(x, args.number("x"));
         READ(y, args.number("y"));
         READ(width, args.number("width"));
         READ(height, args.number("height"));
         READ(items, args.menu_items("items"));
         return not_available("browser_show_tab_menu");
     }},
    {"browser_hide_tab_menu", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_hide_tab_menu"));
         return not_available("browser_hide_tab_menu");
     }},
    {"auth_sign_in", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_sign_in"));
         return not_available("auth_sign_in");
     }},
    {"auth_status", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_status"));
         return not_available("auth_status");
     }},
    {"auth_sign_out", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_sign_out"));
         return not_available("auth_sign_out");
     }},
    {"auth_token", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_token"));
         return not_available("auth_token");
     }},
    {"auth_reopen_sign_in", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return not_available("auth_reopen_sign_in"); }},
}};

#undef READ

}  // namespace

std::span<Command const> command_table() { return commands; }

Command const* find_command(std::string_view name) {
    for (auto const& command : commands)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace app
