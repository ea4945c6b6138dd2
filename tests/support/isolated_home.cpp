// Every test binary starts with a home and data folder of its own under the
// build folder, so that what the application writes there (Build Studio's
// default website folder, its journal, tool stamps) never lands in the
// developer's own. Tests that need a fresh one still set their own.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool isolate_home() {
    std::string home = ZANDREL_BINARY_DIR "/test-home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::unsetenv("USERPROFILE");
    return true;
}

[[maybe_unused]] bool const home_isolated = isolate_home();

}  // namespace
