#include "app/run.hpp"
#include "app/scripts_root.hpp"
#include "auth/auth_state.hpp"
#include "browser/browser_state.hpp"
#include "build_studio/build_state.hpp"
#include "preview/demo_server_state.hpp"
#include "preview/preview_server.hpp"
#include "status_menu/status_menu_state.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

std::filesystem::path working_folder_or_exit() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) {
        std::fprintf(stderr, "cwd: %s\n", error.message().c_str());
        std::exit(fatal_exit_status);
    }
    return cwd;
}

}  // namespace

Status setup_app(shell::App const& app) {
    auto repo_root = scripts_root(app);
    auto root = repo_root ? *repo_root : working_folder_or_exit();

    app.manage(build::make_state(app, root));
    auto demos = std::make_shared<preview::DemoServerState>();
    // The page may frame the demos of the preview server: its address is
    // taken now, before the page is served. Without it, no demo is framed.
    if (auto address = preview::reserve_demo_address(*demos))
        app.allow_frames_from(*address);
    else
        std::fprintf(stderr, "the demo preview address could not be reserved: %s\n", address.error().c_str());
    app.manage(std::move(demos));
    app.manage(std::make_shared<browser::BrowserState>());
    app.manage(std::make_shared<status_menu::StatusMenuState>());
    app.manage(std::make_shared<auth::AuthState>());

    return status_menu::install(app);
}

}  // namespace app
