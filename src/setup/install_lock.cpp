#include "setup/installers.hpp"
#include "setup/layout.hpp"

#include <array>

namespace setup {

std::mutex& install_mutex(std::string_view tool) {
    static std::array<std::mutex, tool_ids.size()> mutexes;
    for (std::size_t i = 0; i < tool_ids.size(); ++i)
        if (tool_ids[i] == tool) return mutexes[i];
    static std::mutex unknown;
    return unknown;
}

}  // namespace setup
