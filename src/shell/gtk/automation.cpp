#include "shell/gtk/automation.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace shell::gtk {

bool automation_requested() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = cmdline.find('\0');  // skip the program itself
    while (start != std::string::npos && start + 1 < cmdline.size()) {
        std::size_t end = cmdline.find('\0', start + 1);
        if (cmdline.compare(start + 1, end == std::string::npos ? std::string::npos : end - start - 1,
                            "--automation") == 0)
            return true;
        start = end;
    }
    return false;
}

}  // namespace shell::gtk
