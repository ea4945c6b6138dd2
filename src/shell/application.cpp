#include "shell/application.hpp"

#include "shell/core.hpp"
#include "shell/relaunch.hpp"

namespace shell {

Result<Application> Application::build(Context context, std::vector<Extension> extensions, Handlers handlers) {
    // Read now, before an update can move the executable's file aside.
    (void)started_executable();
    auto platform = create_platform();
    if (!platform) return std::unexpected(platform.error());
    return Application(
        std::make_shared<Core>(std::move(context), std::move(*platform), std::move(extensions), std::move(handlers)));
}

Result<RunOutcome> Application::run() {
    return core_->run();
}

}  // namespace shell
