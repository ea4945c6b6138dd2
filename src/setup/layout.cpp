#include "setup/layout.hpp"

#include "setup/app_data_root.hpp"
#include "setup/text.hpp"
#include "util/line_reader.hpp"

#include <algorithm>

namespace setup {

std::filesystem::path toolchain_root() {
    return app_data_root() / "toolchain";
}

std::filesystem::path engine_home(std::string_view engine) {
    return app_data_root() / "engines" / engine;
}

std::filesystem::path fallback_home() {
    return app_data_root() / "home";
}

std::string node_version() {
    return version_variable("ZDR_NODE_VERSION").value_or("22.22.3");
}

std::string node_folder_name() {
    return "node-v" + node_version() + "-" + std::string(platform_key);
}

std::filesystem::path node_install_dir() {
    return toolchain_root() / "node" / node_folder_name();
}

std::filesystem::path ollama_install_dir() {
    return toolchain_root() / "ollama";
}

std::filesystem::path tool_bin_dir(std::string_view tool) {
    if (tool == "codex") return engine_home("codex") / "bin";
    return toolchain_root() / tool / "bin";
}

std::string exe_name(std::string_view tool) {
    return std::string(tool);
}

namespace {

bool exists_as_file(std::filesystem::path const& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<std::filesystem::path> candidate(std::string_view tool) {
    if (tool == "node") return node_install_dir() / "bin" / "node";
    if (tool == "claude") return toolchain_root() / "claude" / "bin" / "claude";
    if (tool == "codex") return engine_home("codex") / "bin" / "codex";
    if (tool == "ollama") {
        auto root = ollama_install_dir();
        std::array<std::filesystem::path, 3> places{root / "bin" / "ollama", root / "ollama", root / "Ollama"};
        auto found = std::ranges::find_if(places, exists_as_file);
        return found != places.end() ? *found : places.back();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_bin(std::string_view tool) {
    auto path = candidate(tool);
    if (!path || !exists_as_file(*path)) return std::nullopt;
    return path_text(*path);
}

std::string path_text(std::filesystem::path const& path) {
    return util::sanitize_utf8(path.native());
}

}  // namespace setup
