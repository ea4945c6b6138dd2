#include "preview/demo_commands.hpp"

#include "preview/demo_lookup.hpp"
#include "preview/held_folder.hpp"
#include "preview/preview_server.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/crypto.hpp"
#include "util/fd.hpp"
#include "util/url.hpp"

#include <cerrno>

#include <sys/stat.h>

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

// A preview image that passed its checks: the demo's folder held open and the
// image's name inside it, with the links of the time resolved.
struct CheckedImage {
    fs::path path;  // as named, for messages
    util::Fd folder;
    fs::path name;
    std::string media_type;
};

// The checks of a preview image, whether the page sent it or the registry holds
// it: a known image type inside the demo's folder.
Result<CheckedImage> checked_image(fs::path const& folder, fs::path image) {
    auto media_type = preview_media_type(image);
    if (!media_type)
        return std::unexpected("demo preview has an unsupported image extension: " + setup::path_text(image));
    auto folder_refused = [&](std::string const& cause) {
        return std::unexpected("demo static folder could not be inspected at " + setup::path_text(folder) + ": " +
                               cause);
    };
    auto held = open_demo_folder(folder);
    if (!held) return folder_refused(util::system_error_text(held.error()));
    std::error_code error;
    auto canonical_folder = fs::canonical(folder, error);
    if (error) return folder_refused(error.message());
    auto canonical_image = fs::canonical(image, error);
    if (error)
        return std::unexpected("demo preview image could not be inspected at " + setup::path_text(image) + ": " +
                               error.message());
    if (!lies_inside(canonical_image, canonical_folder))
        return std::unexpected("demo preview image is outside the static folder: " + setup::path_text(image));
    auto name = canonical_image.lexically_relative(canonical_folder);
    return CheckedImage{
        .path = std::move(image), .folder = std::move(*held), .name = std::move(name), .media_type = *media_type};
}

// The checked image read below its folder, so that a link put in its place
// since the checks reaches nothing outside; nothing when it cannot be read.
Result<std::optional<std::string>> data_url(CheckedImage const& image) {
    auto opened = open_beneath(image.folder.get(), image.name);
    if (!opened && opened.error() == EXDEV)
        return std::unexpected("demo preview image is outside the static folder: " + setup::path_text(image.path));
    if (!opened) return std::nullopt;
    // Only a file's bytes: a pipe in its place would give none or never end.
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto bytes = util::read_all(opened->get());
    if (!bytes) return std::nullopt;
    return "data:" + image.media_type + ";base64," + util::base64_encode(*bytes);
}

}  // namespace

Result<std::string> demo_url(std::optional<fs::path> const& repository, std::string const& slug,
                             std::optional<std::string> const& static_path, DemoServerState& server) {
    auto folder = static_folder(repository, slug, static_path);
    if (!folder) return std::unexpected(folder.error());
    auto index = *folder / "index.html";
    // A folder that is a link in its own place is not served, so it holds no demo.
    auto held = open_demo_folder(*folder);
    struct stat info {};
    if (!held || ::fstatat(held->get(), "index.html", &info, 0) != 0)
        return std::unexpected("demo not found: " + setup::path_text(index));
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
            auto image = resolve_registered_path(*root, supplied_image);
            if (!image) return std::unexpected(image.error());
            auto checked = checked_image(**folder, std::move(*image));
            if (!checked) return std::unexpected(checked.error());
            return data_url(*checked);
        }
    }

    auto demo = registered_demo(*root, slug);
    if (!demo) return std::unexpected(demo.error());
    if (!demo->preview_image_path) return std::nullopt;
    auto image = resolve_registered_path(*root, *demo->preview_image_path);
    if (!image) return std::unexpected(image.error());
    // A registered image that has gone is no preview, not a failure.
    std::error_code error;
    if (!fs::exists(*image, error)) return std::nullopt;
    auto folder = resolve_registered_path(*root, demo->static_path);
    if (!folder) return std::unexpected(folder.error());
    auto checked = checked_image(*folder, std::move(*image));
    if (!checked) return std::unexpected(checked.error());
    return data_url(*checked);
}

}  // namespace preview
