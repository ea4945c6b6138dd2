#include "setup/download.hpp"
#include "setup/endpoints.hpp"
#include "setup/engine_env.hpp"
#include "setup/install_files.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/limits.hpp"
#include "setup/version.hpp"
#include "util/files.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

namespace setup {
namespace {

// Keeps a copy of the installed executable while the vendor's script runs, so a
// failed script cannot leave the builder missing or broken.
class PreviousCodex {
public:
    explicit PreviousCodex(std::filesystem::path executable)
        : executable_(std::move(executable)), copy_(executable_.parent_path() / ".codex.previous") {
        std::error_code error;
        std::filesystem::remove_all(copy_, error);
        if (std::filesystem::symlink_status(executable_, error).type() == std::filesystem::file_type::not_found) return;
        std::filesystem::copy(
            executable_, copy_,
            std::filesystem::copy_options::copy_symlinks | std::filesystem::copy_options::overwrite_existing, error);
        kept_ = !error;
    }
    void restore() {
        if (!kept_) return;
        std::error_code error;
        std::filesystem::rename(copy_, executable_, error);
        kept_ = false;
    }
    ~PreviousCodex() {
        std::error_code error;
        if (kept_) std::filesystem::remove(copy_, error);
    }

private:
    std::filesystem::path executable_;
    std::filesystem::path copy_;
    bool kept_ = false;
};

}  // namespace

Result<std::string> install_codex() {
    std::lock_guard installing(install_mutex("codex"));
    auto const home = engine_home("codex");
    auto const bin = home / "bin";
    if (auto made = make_folders(bin); !made) return std::unexpected(made.error());

    // Fetched only over verified https (plain http only to a loopback test server).
    auto script = http_get_bytes(codex_install_base() + "/codex/install.sh");
    if (!script) return std::unexpected(script.error());
    auto const script_path = home / "install-codex.sh";
    if (auto written = util::write_file(script_path, *script); !written) return std::unexpected(written.error());
    if (auto executable = make_executable(script_path); !executable) return std::unexpected(executable.error());
    (void)make_folders(fallback_home());

    util::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {script_path.string()};
    std::error_code error;
    options.folder = std::filesystem::current_path(error);
    if (error) options.folder = "/";
    options.environment = util::environment_snapshot();
    apply_pairs(options.environment, {{"CODEX_HOME", path_text(home)},
                                      {"CODEX_INSTALL_DIR", path_text(bin)},
                                      {"CODEX_NON_INTERACTIVE", "1"},
                                      {"PATH", path_text(bin) + ":" + std::string(system_path)},
                                      {"HOME", path_text(fallback_home())}});
    // Downloaded code never sees the user's API keys.
    for (auto name : api_key_names)
        if (auto found = options.environment.find(name); found != options.environment.end())
            options.environment.erase(found);
    options.session = util::Session::new_session;

    PreviousCodex previous(bin / "codex");
    auto result = util::run_captured(std::move(options), update_time_limit());
    if (!result) {
        previous.restore();
        return std::unexpected("failed to run Codex installer: " + result.error());
    }
    if (!result->status.success()) {
        previous.restore();
        auto line = last_nonempty_line(util::sanitize_utf8(result->standard_output) +
                                       util::sanitize_utf8(result->standard_error));
        return std::unexpected(line.value_or("Codex install failed"));
    }
    if (auto codex = resolve_bin("codex")) return "Codex builder prepared at " + *codex;
    previous.restore();
    return std::unexpected("Codex installer finished but the app-owned binary was not found");
}

}  // namespace setup
