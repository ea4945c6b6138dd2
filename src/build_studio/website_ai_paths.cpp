#include "build_studio/website_ai_paths.hpp"

#include "setup/app_data_root.hpp"
#include "util/line_reader.hpp"

#include <cstdlib>
#include <optional>

namespace build {
namespace {

constexpr char default_base_url[] = "http://127.0.0.1:11435";

// A variable as set, blank or not; unset, or not UTF-8, gives nothing.
std::optional<std::string> raw_variable(char const* name) {
    char const* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string text(value);
    if (util::sanitize_utf8(text) != text) return std::nullopt;
    return text;
}

std::string trim(std::string text) {
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ollama_base_url() {
    // A blank ZANDREL_OLLAMA_HOST still wins over OLLAMA_HOST, and then gives the default.
    auto value = raw_variable("ZANDREL_OLLAMA_HOST");
    if (!value) value = raw_variable("OLLAMA_HOST");
    if (!value) return default_base_url;
    auto url = trim(*value);
    while (url.ends_with('/')) url.pop_back();
    if (url.empty()) return default_base_url;
    if (url.starts_with("http://") || url.starts_with("https://")) return url;
    return "http://" + url;
}

std::filesystem::path website_ai_ollama_models_dir() {
    return setup::app_data_root() / "ai-models" / "ollama";
}

}  // namespace build
