#include "setup/app_data_root.hpp"

#include "util/line_reader.hpp"
#include "util/settings.hpp"

#include <cstdlib>
#include <string>

namespace setup {
namespace {

// HOME as it is, an empty value included; "." when it is unset or not valid text, so
// the folder then visibly counts from the current folder.
std::filesystem::path home_folder() {
    char const* home = std::getenv("HOME");
    if (home == nullptr) return ".";
    std::string text(home);
    if (util::sanitize_utf8(text) != text) return ".";
    return text;
}

}  // namespace

std::filesystem::path app_data_root() {
    std::filesystem::path support;
    if (auto data_home = util::env_var("XDG_DATA_HOME"); data_home && data_home->starts_with("/"))
        support = *data_home;
    else
        support = home_folder() / ".local/share";
    return support / "app.zandrel.desktop";
}

}  // namespace setup
