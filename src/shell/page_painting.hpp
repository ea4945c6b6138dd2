#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

// What decides where the web engine paints: the app's pages and the browser's tabs alike.
struct PaintingFacts {
    // Looks up one variable of this process's environment.
    std::function<std::optional<std::string>(char const*)> variable;
    // Whether the machine has a GPU render node (/dev/dri/renderD*).
    bool render_node = false;
};

// The variable that has WebKit paint with the CPU when set to 1.
inline constexpr char const* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether the app should ask the web engine to paint with the CPU: only where the
// machine's GL is a software rasterizer (no render node, or Mesa told to render in
// software). There WebKit's GPU painting runs on that rasterizer from several threads,
// which crashed the page's web process under load and drew more slowly than the CPU
// path. A value the user set is left as it is.
[[nodiscard]] bool paint_pages_with_cpu(PaintingFacts const& facts);

// Sets the variable when paint_pages_with_cpu says so, for this process and the web
// processes it starts. Call before the web engine starts and before other threads.
void choose_page_painting();

}  // namespace shell
