#include "setup/auth_mode.hpp"

#include "setup/keys.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/files.hpp"

namespace setup {

Result<std::filesystem::path> auth_mode_path(std::string_view engine) {
    auto home = engine_home(engine);
    if (auto made = util::create_directories(home); !made) return std::unexpected(made.error());
    return home / "auth-mode.txt";
}

bool read_auth_mode(std::string_view engine) {
    if (!check_engine(engine)) return false;
    auto path = auth_mode_path(engine);
    if (!path) return false;
    auto text = util::read_file(*path);
    return text && trim(*text) == "api_key";
}

Status set_engine_auth_mode(std::string_view engine, std::string_view mode) {
    if (auto checked = check_engine(engine); !checked) return checked;
    auto word = trim(mode);
    if (word != "subscription" && word != "api_key") return std::unexpected("unknown auth mode: " + std::string(mode));
    auto path = auth_mode_path(engine);
    if (!path) return std::unexpected(path.error());
    return util::write_file_atomic(*path, word);
}

}  // namespace setup
