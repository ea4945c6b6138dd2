#include "shell/reveal.hpp"

#include "shell/file_manager.hpp"
#include "shell/opener.hpp"

#include <filesystem>

namespace shell {

Status reveal_items(std::vector<std::string> const& paths) {
    auto shown = show_items_in_file_manager(paths, opener_wait_limit());
    if (shown && *shown) return {};
    for (auto const& path : paths) {
        // The opener cannot select an item: it shows the item's folder.
        auto folder = std::filesystem::path(path).parent_path().string();
        if (auto opened = run_opener(folder.empty() ? path : folder); !opened)
            return std::unexpected(shown ? opened.error() : shown.error() + "; " + opened.error());
    }
    return {};
}

}  // namespace shell
