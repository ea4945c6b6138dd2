#include "shell/opener.hpp"

#include "util/process.hpp"
#include "util/settings.hpp"

#include <filesystem>

namespace shell {

std::string opener_program() {
    if (auto configured = util::setting("OPENER"); configured && configured->starts_with("/")) return *configured;
    return "/usr/bin/xdg-open";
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
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    if (!status->success()) return std::unexpected("the system opener failed with " + status->describe());
    return {};
}

}  // namespace shell
