#include "preview/demo_commands.hpp"

#include "preview/demo_lookup.hpp"
#include "preview/preview_server.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/url.hpp"

namespace preview {
namespace {

namespace fs = std::filesystem;

Result<fs::path> repository_root(std::optional<fs::path> const& root) {
    if (root) return *root;
    return std::unexpected(std::string("could not locate the bundled engine scripts"));
}

// The folder that holds the demo's index page: the one the page sent, else the registry's.
Result<fs::path> static_folder(std::optional<fs::path> const& repository, std::string const& slug,
                               std::optional<std::string> const& static_path) {
    if (auto checked = safe_slug(slug); !checked) return std::unexpected(checked.error());
    auto root = repository_root(repository);
    if (!root) return std::unexpected(root.error());
    auto supplied = supplied_static_dir(*root, slug, static_path);
    if (!supplied) return std::unexpected(supplied.error());
    if (*supplied) return **supplied;
    auto demo = registered_demo(*root, slug);
    if (!demo) return std::unexpected(demo.error());
    return resolve_registered_path(*root, demo->static_path);
}

// A preview image the page sent: a known image type inside the demo's folder.
Result<std::pair<fs::path, std::string>> supplied_preview_path(fs::path const& root, fs::path const& folder,
                                                               std::string_view preview_path) {
    auto image = resolve_registered_path(root, preview_path);
    if (!image) return std::unexpected(image.error());
    auto media_type = preview_media_type(*image);
    if (!media_type)
        return std::unexpected("demo preview has an unsupported image extension: " + setup::path_text(*image));
    std::error_code error;
    auto canonical_folder = fs::canonical(folder, error);
    if (error)
        return std::unexpected("demo static folder could not be inspected at " + setup::path_text(folder) + ": " +
                               error.message());
    auto canonical_image = fs::canonical(*image, error);
    if (error)
        return std::unexpected("demo preview image could not be inspected at " + setup::path_text(*image) + ": " +
                               error.message());
    if (!lies_inside(canonical_image, canonical_folder))
        return std::unexpected("demo preview image is outside the static folder: " + setup::path_text(*image));
    return std::pair(std::move(*image), std::move(*media_type));
}

std::optional<std::string> data_url(fs::path const& image, std::string const& media_type) {
    auto bytes = util::read_file(image);
    if (!bytes) return std::nullopt;
    return "data:" + media_type + ";base64," + util::base64_encode(*bytes);
}

}  // namespace

Result<std::string> demo_url(std::optional<fs::path> const& repository, std::string const& slug,
                             std::optional<std::string> const& static_path, DemoServerState& server) {
    auto folder = static_folder(repository, slug, static_path);
    if (!folder) return std::unexpected(folder.error());
    auto index = *folder / "index.html";
    std::error_code error;
    if (!fs::exists(index, error)) return std::unexpected("demo not found: " + setup::path_text(index));
    if (auto registered = register_demo_root(server, slug, *folder); !registered)
        return std::unexpected(registered.error());
    auto base = ensure_demo_server(server);
    if (!base) return std::unexpected(base.error());
    // The slug may hold any character but a slash; encoded, it stays one piece of the path.
    return *base + "/sites/" + util::percent_encode(slug) + "/";
}

Status open_demo(shell::App const& app, std::optional<fs::path> const& repository, std::string const& slug,
                 std::optional<std::string> const& static_path, DemoServerState& server) {
    auto address = demo_url(repository, slug, static_path, server);
    if (!address) return std::unexpected(address.error());
    if (auto opened = app.open_with_system(*address); !opened)
        return std::unexpected("failed to open demo: " + opened.error());
    return {};
}

Result<std::optional<std::string>> demo_preview(std::optional<fs::path> const& repository, std::string const& slug,
                                                std::optional<std::string> const& static_path,
                                                std::optional<std::string> const& preview_image_path) {
    if (auto checked = safe_slug(slug); !checked) return std::unexpected(checked.error());
    auto root = repository_root(repository);
    if (!root) return std::unexpected(root.error());

    auto supplied_image = preview_image_path ? setup::trim(*preview_image_path) : std::string_view();
    if (!supplied_image.empty()) {
        auto folder = supplied_static_dir(*root, slug, static_path);
        if (!folder) return std::unexpected(folder.error());
        if (*folder) {
            auto image = supplied_preview_path(*root, **folder, supplied_image);
            if (!image) return std::unexpected(image.error());
            return data_url(image->first, image->second);
        }
    }

    auto demo = registered_demo(*root, slug);
    if (!demo) return std::unexpected(demo.error());
    if (!demo->preview_image_path) return std::nullopt;
    auto image = resolve_registered_path(*root, *demo->preview_image_path);
    if (!image) return std::unexpected(image.error());
    return data_url(*image, preview_media_type(*image).value_or("image/jpeg"));
}

}  // namespace preview
