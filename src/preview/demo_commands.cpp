#include "preview/demo_commands.hpp"

#include "preview/demo_lookup.hpp"
#include "preview/preview_server.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/crypto.hpp"
#include "util/demo_files.hpp"
#include "util/fd.hpp"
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

// A preview image that passed its checks: the demo's folder held open and the
// image's path, which the rule for a demo's files must find inside it.
struct CheckedImage {
    fs::path path;
    util::DemoFolder folder;
    std::string media_type;
};

std::unexpected<std::string> folder_refused(fs::path const& folder, util::DemoFileError const& error) {
    return std::unexpected("demo static folder could not be inspected at " + setup::path_text(folder) + ": " +
                           util::describe_folder(error));
}

// The checks of a preview image, whether the page sent it or the registry holds
// it: a known image type, and a demo folder to find it in.
Result<CheckedImage> checked_image(fs::path const& folder, std::optional<fs::path> const& output_root, fs::path image) {
    auto media_type = preview_media_type(image);
    if (!media_type)
        return std::unexpected("demo preview has an unsupported image extension: " + setup::path_text(image));
    auto held = util::open_demo_folder(folder, output_root);
    if (!held) return folder_refused(folder, held.error());
    return CheckedImage{.path = std::move(image), .folder = std::move(*held), .media_type = *media_type};
}

// Whether an image that is not there is a failure (one the page named) or no preview.
enum class MissingImage { refused, no_preview };

// The checked image read below its folder by the rule for a demo's files, so
// that a link put in its place since the checks reaches nothing outside, and at
// most `preview_image_limit` of it; nothing when it cannot be read.
Result<std::optional<std::string>> data_url(CheckedImage const& image, MissingImage missing) {
    auto opened = util::open_demo_file(image.folder, fs::absolute(image.path));
    if (!opened && opened.error().refusal == util::DemoRefusal::outside)
        return std::unexpected("demo preview image is outside the static folder: " + setup::path_text(image.path));
    if (!opened && opened.error().refusal == util::DemoRefusal::missing && missing == MissingImage::refused)
        return std::unexpected("demo preview image could not be inspected at " + setup::path_text(image.path) + ": " +
                               util::describe(opened.error()));
    if (!opened || opened->size > preview_image_limit) return std::nullopt;
    auto bytes = util::read_at_most(opened->fd.get(), preview_image_limit);
    if (!bytes) return std::nullopt;
    return "data:" + image.media_type + ";base64," + util::base64_encode(*bytes);
}

// The demo's page as the preview server would answer it at the demo's address.
Status page_opens(fs::path const& folder, std::optional<fs::path> const& output_root) {
    auto index = folder / "index.html";
    auto not_found = [&] { return std::unexpected("demo not found: " + setup::path_text(index)); };
    auto held = util::open_demo_folder(folder, output_root);
    if (!held && held.error().refusal == util::DemoRefusal::missing) return not_found();
    if (!held) return folder_refused(folder, held.error());
    auto page = util::open_demo_file(*held, "index.html");
    if (!page && page.error().refusal == util::DemoRefusal::missing) return not_found();
    if (!page)
        return std::unexpected("demo page could not be opened at " + setup::path_text(index) + ": " +
                               util::describe(page.error()));
    return {};
}

}  // namespace

Result<std::string> demo_url(std::optional<fs::path> const& repository, std::optional<fs::path> const& output_root,
                             std::string const& slug, std::optional<std::string> const& static_path,
                             DemoServerState& server) {
    auto folder = static_folder(repository, slug, static_path);
    if (!folder) return std::unexpected(folder.error());
    if (auto opens = page_opens(*folder, output_root); !opens) return std::unexpected(opens.error());
    if (auto registered = register_demo_root(server, slug, *folder, output_root); !registered)
        return std::unexpected(registered.error());
    auto base = ensure_demo_server(server);
    if (!base) return std::unexpected(base.error());
    // The slug may hold any character but a slash; encoded, it stays one piece of the path.
    return *base + "/sites/" + util::percent_encode(slug) + "/";
}

Status open_demo(shell::App const& app, std::optional<fs::path> const& repository,
                 std::optional<fs::path> const& output_root, std::string const& slug,
                 std::optional<std::string> const& static_path, DemoServerState& server) {
    auto address = demo_url(repository, output_root, slug, static_path, server);
    if (!address) return std::unexpected(address.error());
    if (auto opened = app.open_with_system(*address); !opened)
        return std::unexpected("failed to open demo: " + opened.error());
    return {};
}

Result<std::optional<std::string>> demo_preview(std::optional<fs::path> const& repository,
                                                std::optional<fs::path> const& output_root, std::string const& slug,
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
            auto checked = checked_image(**folder, output_root, std::move(*image));
            if (!checked) return std::unexpected(checked.error());
            return data_url(*checked, MissingImage::refused);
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
    auto checked = checked_image(*folder, output_root, std::move(*image));
    if (!checked) return std::unexpected(checked.error());
    return data_url(*checked, MissingImage::no_preview);
}

}  // namespace preview
