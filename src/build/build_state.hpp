#pragma once

#include "shell/app.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace build {

// Build Studio's managed state. Minimal until Build Studio lands: it knows the
// repository root and has no jobs, so quitting never waits for builds.
class BuildState {
public:
    explicit BuildState(std::filesystem::path repo_root) : repo_root_(std::move(repo_root)) {}

    [[nodiscard]] std::filesystem::path const& repo_root() const { return repo_root_; }
    // Jobs that are queued or running.
    [[nodiscard]] std::size_t active_job_count() const { return 0; }
    // The selected website AI choice.
    [[nodiscard]] std::string website_ai_model() const { return "gemma4"; }
    // Open jobs become interrupted and builder processes end.
    void shutdown() {}

private:
    std::filesystem::path repo_root_;
};

[[nodiscard]] std::shared_ptr<BuildState> make_state(shell::App const& app, std::filesystem::path const& repo_root);

}  // namespace build
