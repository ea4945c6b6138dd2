#include "setup/app_data_root.hpp"

#include "util/settings.hpp"

namespace setup {

std::filesystem::path app_data_root() {
    std::filesystem::path support;
    if (auto data_home = util::env_var("XDG_DATA_HOME"); data_home && data_home->starts_with("/"))
        support = *data_home;
    else if (auto home = util::env_var("HOME"))
        support = std::filesystem::path(*home) / ".local/share";
    else
        support = ".local/share";
    return support / "app.zandrel.desktop";
}

}  // namespace setup
