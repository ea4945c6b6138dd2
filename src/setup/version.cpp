#include "setup/version.hpp"

#include "setup/layout.hpp"
#include "setup/limits.hpp"
#include "setup/text.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <algorithm>

namespace setup {
namespace {

bool is_token_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

std::filesystem::path current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : folder;
}

}  // namespace

std::optional<std::string> version_line(std::string_view output) {
    std::vector<std::string_view> lines;
    for (auto line : split_lines(output))
        if (auto trimmed = trim(line); !trimmed.empty()) lines.push_back(trimmed);
    if (lines.empty()) return std::nullopt;
    auto chosen =
        std::ranges::find_if(lines, [](std::string_view line) { return contains_ignoring_case(line, "version"); });
    if (chosen == lines.end()) return std::string(lines.front());
    // A line that says its version in words ("ollama version is 0.12.0", a
    // client-version warning) shows as the number alone, as a tool that prints
    // only its number does.
    if (auto token = extract_version_token(*chosen)) return token;
    return std::string(*chosen);
}

std::optional<std::string> extract_version_token(std::string_view text) {
    for (auto word : split_words(text)) {
        while (!word.empty() && !is_token_character(word.front())) word.remove_prefix(1);
        while (!word.empty() && !is_token_character(word.back())) word.remove_suffix(1);
        word = strip_leading_v(word);
        if (!word.empty() && word.front() >= '0' && word.front() <= '9' && word.find('.') != std::string_view::npos)
            return std::string(word);
    }
    return std::nullopt;
}

Result<std::optional<std::string>> read_tool_version(std::filesystem::path const& executable) {
    util::SpawnOptions options;
    options.program = executable;
    options.args = {"--version"};
    options.folder = current_folder();
    options.environment = util::environment_snapshot();
    auto output = util::run_captured(std::move(options), version_time_limit());
    if (!output) return std::unexpected(output.error());
    return version_line(util::sanitize_utf8(output->standard_output) + util::sanitize_utf8(output->standard_error));
}

std::optional<std::string> tool_version(std::filesystem::path const& executable) {
    auto version = read_tool_version(executable);
    return version ? *version : std::nullopt;
}

std::optional<std::string> tool_version_token(std::string_view tool) {
    auto executable = resolve_bin(tool);
    if (!executable) return std::nullopt;
    auto line = tool_version(*executable);
    if (!line) return std::nullopt;
    if (auto token = extract_version_token(*line)) return token;
    return line;
}

std::optional<std::string> last_nonempty_line(std::string_view text) {
    auto lines = split_lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (auto trimmed = trim(*line); !trimmed.empty()) return std::string(trimmed);
    return std::nullopt;
}

}  // namespace setup
