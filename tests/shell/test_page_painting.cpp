#include "shell/page_painting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(PagePainting, PaintsWithTheCpuOnlyWhereGlIsSoftwareAndTheUserHasNotChosen) {
    struct Case {
        char const* name;
        bool render_node;
        std::map<std::string, std::string> variables;
        bool cpu;
    };
    Case const cases[] = {
        {"a GPU render node", true, {}, false},
        {"no render node: Mesa's software rasterizer", false, {}, true},
        {"a render node, but Mesa told to render in software", true, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
        {"a render node, software rendering turned off", true, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
        {"a render node, software rendering set empty", true, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
        {"the user chose GPU painting", false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, false},
        {"the user already chose CPU painting", false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, false},
    };
    for (auto const& c : cases) {
        shell::PaintingFacts facts{
            .variable = [&](char const* name) -> std::optional<std::string> {
                auto found = c.variables.find(name);
                if (found == c.variables.end()) return std::nullopt;
                return found->second;
            },
            .render_node = c.render_node,
        };
        EXPECT_EQ(shell::paint_pages_with_cpu(facts), c.cpu) << c.name;
    }
}

}  // namespace
