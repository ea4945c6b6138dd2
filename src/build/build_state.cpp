#include "build/build_state.hpp"

namespace build {

std::shared_ptr<BuildState> make_state(shell::App const&, std::filesystem::path const& repo_root) {
    return std::make_shared<BuildState>(repo_root);
}

}  // namespace build
