#include "setup/archive.hpp"

#include "setup/version.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"
#include "util/tar_archive.hpp"

namespace setup {

Status run_unpack(std::vector<std::string> const& args) {
    util::SpawnOptions options;
    options.program = std::string(util::tar_program);
    options.args = args;
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    options.environment = util::environment_snapshot();
    auto result = util::run_captured(std::move(options), std::chrono::minutes(30));
    if (!result) return std::unexpected("failed to unpack website AI runtime: " + result.error());
    if (result->status.success()) return {};
    auto line =
        last_nonempty_line(util::sanitize_utf8(result->standard_output) + util::sanitize_utf8(result->standard_error));
    return std::unexpected(line.value_or("failed to unpack website AI runtime"));
}

}  // namespace setup
