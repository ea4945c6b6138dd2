/*
 * Decides at start-up whether WebKit paints with the CPU, from the environment and the render
 * nodes under /dev/dri.
 */
#include "shell/page_painting.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace shell {

namespace {

// A folder that cannot be read counts as none: start-up must not fail on it.
bool has_render_node() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with("renderD")) return true;
    return false;
}

bool set_and_not_off(std::optional<std::string> const& value) {
    return value && !value->empty() && *value != "0" && *value != "false";
}

}  // namespace

bool paint_pages_with_cpu(PaintingFacts const& facts) {
    // Any value counts as the user's choice, even an empty one or 0.
    if (facts.variable(cpu_painting_variable)) return false;
    // Without a render node the answer is yes; with one, LIBGL_ALWAYS_SOFTWARE=1 gives yes, while
    // 0, false or empty gives no.
    return !facts.render_node || set_and_not_off(facts.variable("LIBGL_ALWAYS_SOFTWARE"));
}

void choose_page_painting() {
    PaintingFacts facts{
        .variable = [](char const* name) -> std::optional<std::string> {
            if (char const* value = std::getenv(name)) return std::string(value);
            return std::nullopt;
        },
        .render_node = has_render_node(),
    };
    // The last argument, 0, keeps setenv from replacing an existing value.
    if (paint_pages_with_cpu(facts)) setenv(cpu_painting_variable, "1", 0);
}

}  // namespace shell
