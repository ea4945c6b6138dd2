#include "app/command_table.hpp"

#include "app/engine_runner.hpp"
#include "app/scripts_root.hpp"
#include "app/shell_commands.hpp"
#include "auth/auth_state.hpp"
#include "auth/commands.hpp"
#include "auth/session.hpp"
#include "browser/browser_commands.hpp"
#include "browser/browser_state.hpp"
#include "build_studio/build_commands.hpp"
#include "build_studio/build_state.hpp"
#include "build_studio/website_ai_commands.hpp"
#include "preview/demo_commands.hpp"
#include "preview/demo_server_state.hpp"
#include "setup/commands.hpp"

#include "runtime/spawn.hpp"

#include <array>

namespace app {
namespace {

using shell::App;
using shell::Json;

// Early return on the first argument that cannot be read.
#define READ(variable, expression) \
    auto variable = (expression);  \
    if (!variable) return std::unexpected(std::move(variable).error())

template <class State>
Result<std::shared_ptr<State>> injected(App const& app, std::string_view parameter, std::string_view command) {
    if (auto state = app.state<State>()) return state;
    return std::unexpected("state not managed for field `" + std::string(parameter) + "` on command `" +
                           std::string(command) + "`");
}

Json jobs_json(std::vector<build::JobInfo> const& jobs) {
    auto array = Json::array();
    for (auto const& job : jobs) array.push_back(build::to_json(job));
    return array;
}

// The website output folder, inside which a demo's folder that is a link must resolve.
std::optional<std::filesystem::path> website_output_folder(App const& app) {
    auto state = app.state<build::BuildState>();
    if (!state) return std::nullopt;
    auto folder = state->config().output_root;
    if (!folder) return std::nullopt;
    return std::filesystem::path(*folder);
}

Result<Json> done(Status status) {
    if (!status) return std::unexpected(status.error());
    return Json(nullptr);
}

constexpr std::array<Command, 49> commands{{
    {"app_paths", CommandMode::sync, [](App const& app, CommandArgs const&) -> Result<Json> { return app_paths(app); }},
    {"open_external", CommandMode::opening,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(url, args.text("url"));
         return done(open_external(*url));
     }},
    {"tool_status", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return setup::to_json(setup::tool_status()); }},
    {"tool_install", CommandMode::blocking,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(name, args.text("name"));
         return setup::to_json(setup::tool_install(*name));
     }},
    {"builders_preflight", CommandMode::async,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.optional_text("provider"));
         return setup::json_result(setup::builders_preflight(*provider));
     }},
    {"engine_auth_status", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return setup::json_result(setup::engine_auth_status(*engine));
     }},
    {"set_engine_auth_mode", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         READ(mode, args.text("mode"));
         return done(setup::set_engine_auth_mode(*engine, *mode));
     }},
    {"engine_login", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return setup::json_result(setup::engine_login(*engine));
     }},
    {"engine_login_poll", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(login_id, args.text("loginId"));
         return setup::json_result(setup::engine_login_poll(*login_id));
     }},
    {"engine_login_submit_code", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(login_id, args.text("loginId"));
         READ(code, args.text("code"));
         return setup::json_result(setup::engine_login_submit_code(*login_id, *code));
     }},
    {"engine_logout", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(engine, args.text("engine"));
         return setup::json_result(setup::engine_logout(*engine));
     }},
    {"provider_key_present", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         return setup::json_result(setup::provider_key_present(*provider));
     }},
    {"set_provider_key", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         READ(key, args.text("key"));
         return done(setup::set_provider_key(*provider, *key));
     }},
    {"clear_provider_key", CommandMode::sync,
     [](App const&, CommandArgs const& args) -> Result<Json> {
         READ(provider, args.text("provider"));
         return done(setup::clear_provider_key(*provider));
     }},
    {"full_disk_access_status", CommandMode::sync,
     [](App const&, CommandArgs const&) -> Result<Json> { return setup::to_json(setup::full_disk_access_status()); }},
    {"open_full_disk_access_settings", CommandMode::opening,
     [](App const&, CommandArgs const&) -> Result<Json> { return done(setup::open_full_disk_access_settings()); }},
    {"engine", CommandMode::blocking,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "engine"));
         READ(engine_args, args.text_list("args"));
         READ(output, run_engine(app, (*state)->website_ai_model(), *engine_args, {}));
         return Json(std::move(*output));
     }},
    {"engine_cloud", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "engine_cloud"));
         READ(auth, injected<auth::AuthState>(app, "auth", "engine_cloud"));
         READ(engine_args, args.text_list("args"));
         auto model = (*state)->website_ai_model();
         // Signed out, the run still goes ahead, only without the account's token.
         EnvironmentPairs extra;
         if (auto token = auth::auth_token(**auth)) extra.emplace_back("ZDR_CLOUD_TOKEN", std::move(*token));
         // Publishing keeps the demo files' rule: a site folder that is a link must resolve in here.
         if (auto output_root = (*state)->config().output_root)
             extra.emplace_back("ZANDREL_DEMO_OUTPUT_ROOT", std::move(*output_root));
         auto run = runtime::spawn_blocking([app, model, engine_args = std::move(*engine_args), extra] {
                        return run_engine(app, model, engine_args, extra);
                    }).join();
         if (!run) return std::unexpected(run.error());
         READ(output, std::move(*run));
         return Json(std::move(*output));
     }},
    {"build_start", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_start"));
         READ(requests, args.build_requests("requests"));
         READ(provider, args.text("provider"));
         READ(reasoning, args.text("reasoning"));
         READ(design_tier, args.text("designTier"));
         READ(jobs, build::build_start(**state, *requests, *provider, *reasoning, *design_tier));
         return jobs_json(*jobs);
     }},
    {"build_stop", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_stop"));
         READ(job_id, args.text("jobId"));
         build::build_stop(**state, *job_id);
         return Json(nullptr);
     }},
    {"build_retry", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_retry"));
         READ(job_id, args.text("jobId"));
         READ(job, build::build_retry(**state, *job_id));
         return *job ? build::to_json(**job) : Json(nullptr);
     }},
    {"build_resume", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_resume"));
         READ(job_id, args.text("jobId"));
         READ(job, build::build_resume(**state, *job_id));
         return *job ? build::to_json(**job) : Json(nullptr);
     }},
    {"build_list", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_list"));
         return jobs_json(build::build_list(**state));
     }},
    {"build_clear", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_clear"));
         build::build_clear(**state);
         return Json(nullptr);
     }},
    {"build_config", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_config"));
         return build::to_json((*state)->config());
     }},
    {"build_set_output_root", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_output_root"));
         READ(path, args.text("path"));
         READ(config, (*state)->set_output_root(*path));
         return build::to_json(*config);
     }},
    {"build_set_concurrency", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_concurrency"));
         READ(value, args.unsigned_integer("value"));
         READ(config, (*state)->set_concurrency(*value));
         return build::to_json(*config);
     }},
    {"build_set_website_ai_model", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "build_set_website_ai_model"));
         READ(model, args.text("model"));
         return build::set_website_ai_model_command(**state, *model);
     }},
    {"website_ai_status", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "website_ai_status"));
         return build::website_ai_status_command(**state);
     }},
    {"website_ai_pull_model", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<build::BuildState>(app, "state", "website_ai_pull_model"));
         READ(model, args.text("model"));
         return build::website_ai_pull_command(**state, *model, [app](build::WebsiteAiPullProgress const& progress) {
             app.emit(build::website_ai_pull_progress_event, build::to_json(progress));
         });
     }},
    {"demo_url", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(server, injected<preview::DemoServerState>(app, "server", "demo_url"));
         READ(address, preview::demo_url(scripts_root(app), website_output_folder(app), *slug, *static_path, **server));
         return Json(std::move(*address));
     }},
    {"open_demo", CommandMode::opening,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(server, injected<preview::DemoServerState>(app, "server", "open_demo"));
         return done(
             preview::open_demo(app, scripts_root(app), website_output_folder(app), *slug, *static_path, **server));
     }},
    {"demo_preview", CommandMode::sync,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(slug, args.text("slug"));
         READ(static_path, args.optional_text("staticPath"));
         READ(preview_image_path, args.optional_text("previewImagePath"));
         READ(image, preview::demo_preview(scripts_root(app), website_output_folder(app), *slug, *static_path,
                                           *preview_image_path));
         return *image ? Json(std::move(**image)) : Json(nullptr);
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
         return done(browser::browser_create_tab(app, **state, *id, *url, {*x, *y, *width, *height}));
     }},
    {"browser_activate_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_activate_tab"));
         READ(id, args.text("id"));
         READ(x, args.number("x"));
         READ(y, args.number("y"));
         READ(width, args.number("width"));
         READ(height, args.number("height"));
         return done(browser::browser_activate_tab(app, **state, *id, {*x, *y, *width, *height}));
     }},
    {"browser_navigate_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         READ(url, args.text("url"));
         return done(browser::browser_navigate_tab(app, *id, *url));
     }},
    {"browser_back_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return done(browser::browser_back_tab(app, *id));
     }},
    {"browser_forward_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return done(browser::browser_forward_tab(app, *id));
     }},
    {"browser_reload_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(id, args.text("id"));
         return done(browser::browser_reload_tab(app, *id));
     }},
    {"browser_close_tab", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_close_tab"));
         READ(id, args.text("id"));
         return done(browser::browser_close_tab(app, **state, *id));
     }},
    {"browser_close_all", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_close_all"));
         return done(browser::browser_close_all(app, **state));
     }},
    {"browser_hide_all", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_hide_all"));
         return done(browser::browser_hide_all(app, **state));
     }},
    {"browser_show_tab_menu", CommandMode::async,
     [](App const& app, CommandArgs const& args) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_show_tab_menu"));
         READ(x, args.number("x"));
         READ(y, args.number("y"));
         READ(width, args.number("width"));
         READ(height, args.number("height"));
         READ(items, args.menu_items("items"));
         return done(browser::browser_show_tab_menu(app, **state, {*x, *y, *width, *height}, *items));
     }},
    {"browser_hide_tab_menu", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<browser::BrowserState>(app, "state", "browser_hide_tab_menu"));
         return done(browser::browser_hide_tab_menu(app, **state));
     }},
    {"auth_sign_in", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_sign_in"));
         return auth::auth_sign_in_command(app, **state);
     }},
    {"auth_status", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_status"));
         return auth::auth_status_command(**state);
     }},
    {"auth_sign_out", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_sign_out"));
         return auth::auth_sign_out_command(**state);
     }},
    {"auth_token", CommandMode::async,
     [](App const& app, CommandArgs const&) -> Result<Json> {
         READ(state, injected<auth::AuthState>(app, "state", "auth_token"));
         return auth::auth_token_command(**state);
     }},
    {"auth_reopen_sign_in", CommandMode::opening,
     [](App const& app, CommandArgs const&) -> Result<Json> { return auth::auth_reopen_sign_in_command(app); }},
}};

#undef READ

}  // namespace

std::span<Command const> command_table() {
    return commands;
}

Command const* find_command(std::string_view name) {
    for (auto const& command : commands)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace app
