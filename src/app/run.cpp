#include "app/run.hpp"

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/embedded_assets.hpp"
#include "app/run_events.hpp"
#include "shell/application.hpp"
#include "shell/relaunch.hpp"
#include "status_menu/status_menu.hpp"
#include "util/descriptor_limit.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace app {
namespace {

[[noreturn]] void fatal(std::string const& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(fatal_exit_status);
}

struct ContextJob {
    std::unique_ptr<shell::Assets> assets;
    std::optional<Result<shell::Context>> context;
};

void* build_context_on_thread(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    job->context.emplace(build_context(std::move(job->assets)));
    return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits.
shell::Context build_context_or_exit() {
    ContextJob job{.assets = embedded_assets(), .context = std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, build_context_on_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_setname_np(thread, "gen-app-context");
    pthread_join(thread, nullptr);
    if (!job.context || !*job.context) {
        std::string cause = job.context ? job.context->error() : "the thread ended without a context";
        fatal("the generated application context failed while it was being created: " + cause);
    }
    return std::move(**job.context);
}

}  // namespace

void run() {
    util::raise_descriptor_limit();
    std::vector<shell::Extension> extensions{shell::Extension::opener, shell::Extension::dialog,
                                             shell::Extension::process, shell::Extension::updater};
    shell::Handlers handlers;
    handlers.setup = setup_app;
    handlers.invoke = invoke_handler;
    handlers.window_event = on_window_event;
    handlers.run_event = handle_run_event;
    handlers.tray_menu_event = status_menu::handle_menu_event;

    auto context = build_context_or_exit();
    auto application = shell::Application::build(std::move(context), std::move(extensions), std::move(handlers));
    if (!application) fatal("error while building the application: " + application.error());

    auto outcome = application->run();
    if (!outcome) fatal("error while running the application setup hook: " + outcome.error());
    // The executable's path, not /proc/self/exe: after an update that path holds the new version.
    if (outcome->restart) std::fprintf(stderr, "%s\n", shell::relaunch().c_str());
    // Threads of the task pools may still wait on work that no longer matters
    // (Build Studio has shut down by now); leave without joining them.
    std::fflush(nullptr);
    std::_Exit(outcome->exit_code);
}

}  // namespace app
