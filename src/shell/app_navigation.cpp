#include "shell/app_navigation.hpp"

#include "shell/core.hpp"

namespace shell {

bool app_view_may_show(std::string_view url) {
    return is_app_page(url);
}

}  // namespace shell
