#include "shell/opener.hpp"

#include "util/process.hpp"
#include "util/settings.hpp"

#include <filesystem>
#include <thread>

namespace shell {

std::string opener_program() {
    if (auto configured = util::setting("OPENER"); configured && configured->starts_with("/")) return *configured;
    return "/usr/bin/xdg-open";
}

std::chrono::milliseconds opener_wait_limit() {
    return util::millisecond_setting("OPENER_WAIT_MS", std::chrono::seconds(10));
}

Status run_opener(std::string_view target) {
    util::SpawnOptions options;
    options.program = opener_program();
    options.args = {std::string(target)};
    options.environment = util::environment_snapshot();
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    auto child = util::spawn(std::move(options));
    if (!child) return std::unexpected(child.error());
    auto status = child->wait_for(opener_wait_limit());
    if (!status) return std::unexpected(status.error());
    if (!*status) {
        // Still running, which is no failure: an opener that had to start the browser
        // may stay in the foreground as long as the browser stays open. So it is left
        // to run, never killed, and a thread of its own reaps it whenever it ends.
        std::thread([child = std::move(*child)]() mutable { (void)child.wait(); }).detach();
        return {};
    }
    if (!(*status)->success()) return std::unexpected("the system opener failed with " + (*status)->describe());
    return {};
}

}  // namespace shell
