/*
 * Checks, from tables of inputs and expected results, how an image's path gives its media type and
 * how a supplied folder path, a repository root and a slug give a demo's folder or an error
 * message. The tests create no files, so the paths are only examples.
 */
#include "preview/demo_lookup.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

}  // namespace

TEST(DemoLookup, PreviewImagesAreTypedByTheirExtensionInAnyCase) {
    // Only the last extension counts, so p.tar.png is a PNG, while .png is a bare name without an
    // extension and has no type.
    std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"a/preview.png", "image/png"}, {"a/preview.PNG", "image/png"}, {"a/p.jpg", "image/jpeg"},
        {"a/p.JPEG", "image/jpeg"},     {"a/p.webp", "image/webp"},     {"a/p.gif", "image/gif"},
        {"a/p.bmp", std::nullopt},      {"a/preview", std::nullopt},    {"a/.png", std::nullopt},
        {"a/p.tar.png", "image/png"},   {"a/p.\xff", std::nullopt},
    };
    for (auto const& [path, type] : cases) EXPECT_EQ(preview::preview_media_type(path), type) << path;
}

TEST(DemoLookup, SuppliedFoldersAreJoinedToTheRepositoryAndNamedByTheSlug) {
    fs::path root = "/repo";
    struct Case {
        std::string path;
        std::string slug;
        std::string folder;  // or the message
        bool ok;
    };
    // The s suffix keeps the whole literal, since a plain one would end at its NUL. In the second
    // row the outer spaces go, the rest is joined to /repo, and the trailing slashes stay.
    std::vector<Case> cases{
        {"/anywhere/else/demo-1", "demo-1", "/anywhere/else/demo-1", true},
        {"  sites/demo-1//  ", "demo-1", "/repo/sites/demo-1//", true},
        {"sites/demo-1/.", "demo-1", "/repo/sites/demo-1/.", true},
        {"sites/x/../demo-1", "demo-1", "registered path escapes the repository: sites/x/../demo-1", false},
        {"/sites/demo-1/..", "demo-1", "demo static path has no folder name: /sites/demo-1/..", false},
        {"sites/Demo-1", "demo-1", R"(demo static path folder "Demo-1" does not match slug "demo-1")", false},
        // The system would read these only up to the NUL.
        {"/etc/passwd\0/demo-1"s, "demo-1", "registered path escapes the repository: /etc/passwd\0/demo-1"s, false},
        {"sites/x\0/demo-1"s, "demo-1", "registered path escapes the repository: sites/x\0/demo-1"s, false},
    };
    for (auto const& c : cases) {
        auto folder = preview::supplied_static_dir(root, c.slug, c.path);
        // Stops the test on a mismatch, since reading the value or the error below needs the
        // matching outcome.
        ASSERT_EQ(folder.has_value(), c.ok) << c.path;
        if (c.ok) {
            ASSERT_TRUE(folder->has_value());
            EXPECT_EQ(**folder, fs::path(c.folder));
        } else {
            EXPECT_EQ(folder.error(), c.folder);
        }
    }
    // No path is a success holding an empty optional, distinct from an error, so both layers are
    // checked.
    for (auto const& none : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
        auto folder = preview::supplied_static_dir(root, "demo-1", none);
        ASSERT_TRUE(folder);
        EXPECT_FALSE(folder->has_value()) << "blank counts as none";
    }
}
