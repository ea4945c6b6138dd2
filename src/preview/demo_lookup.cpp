/*
 * Turns a demo's slug, and perhaps a folder path sent with it, into a checked path or a row of the
 * demo registry. A sent path is judged by its text alone: it is resolved against the repository
 * root and its last name must equal the slug. A registry lookup runs a Node script in that root,
 * parses its JSON output and searches the rows for the slug. The first failure ends the work and
 * travels back as message text. Nothing is kept between calls, so each lookup starts a new
 * process.
 */
#include "preview/demo_lookup.hpp"

#include "setup/app_data_root.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/quoted.hpp"
#include "util/settings.hpp"

#include <chrono>

namespace preview {
namespace {

namespace fs = std::filesystem;

// Sanitizing leaves valid text unchanged, so any difference means that bytes had to be replaced.
bool is_utf8(std::string_view text) {
    return util::sanitize_utf8(text) == text;
}

// The last name of a path, trailing separators and "." pieces ignored; nothing
// for a root or a path that ends in "..".
std::optional<std::string> last_name(std::string_view text) {
    // Holds the latest piece that names something: "demos/acme/./" gives "acme", while "demos/.."
    // ends on ".." and gives nothing.
    std::string_view last;
    std::size_t start = 0;
    // An end equal to the size still gives one more, empty piece, which is skipped; start then
    // passes the size and the loop ends.
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(start, end - start);
        if (!piece.empty() && piece != ".") last = piece;
        start = end + 1;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

Result<std::string> text_member(util::Json const& row, char const* key) {
    auto found = row.find(key);
    if (found == row.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!found->is_string())
        return std::unexpected("invalid type for field `" + std::string(key) + "`: expected a string");
    return found->get<std::string>();
}

Result<RegisteredDemo> demo_row(util::Json const& row) {
    if (!row.is_object()) return std::unexpected(std::string("invalid type: expected a demo record"));
    auto slug = text_member(row, "slug");
    if (!slug) return std::unexpected(slug.error());
    auto static_path = text_member(row, "staticPath");
    if (!static_path) return std::unexpected(static_path.error());
    RegisteredDemo demo{.slug = std::move(*slug), .static_path = std::move(*static_path), .preview_image_path = {}};
    // An absent key and a null both mean no preview image; any other value that is not text fails
    // the row.
    if (auto preview = row.find("previewImagePath"); preview != row.end() && !preview->is_null()) {
        if (!preview->is_string())
            return std::unexpected(std::string("invalid type for field `previewImagePath`: expected a string"));
        demo.preview_image_path = preview->get<std::string>();
    }
    return demo;
}

fs::path node_program() {
    if (auto owned = setup::resolve_bin("node")) return *owned;
    // The bare name is the last resort, so a missing Node shows up as a failure to start the
    // process.
    return util::find_on_path("node").value_or("node");
}

}  // namespace

Status safe_slug(std::string_view slug) {
    // Two dots are refused anywhere, so "a..b" fails as well as "..", while "a.b" passes.
    if (slug.empty() || slug.find('/') != std::string_view::npos || slug.find('\\') != std::string_view::npos ||
        slug.find("..") != std::string_view::npos)
        return std::unexpected("invalid demo slug: " + util::quoted(slug));
    return {};
}

Result<fs::path> resolve_registered_path(fs::path const& root, std::string_view text) {
    // The system reads a name only up to a NUL, so the checks that follow would
    // judge one path and the file calls reach another, anywhere on the disk.
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected("registered path escapes the repository: " + std::string(text));
    fs::path path(text);
    // An absolute path is not held to the root here.
    if (path.is_absolute()) return path;
    // Any ".." piece is refused, even one that would stay inside, such as "a/../b"; a name like
    // "a..b" is a piece of its own and passes.
    for (auto const& piece : path)
        if (piece == "..") return std::unexpected("registered path escapes the repository: " + std::string(text));
    return root / path;
}

Result<std::optional<fs::path>> supplied_static_dir(fs::path const& root, std::string_view slug,
                                                    std::optional<std::string> const& static_path) {
    if (!static_path) return std::nullopt;
    auto trimmed = setup::trim(*static_path);
    if (trimmed.empty()) return std::nullopt;
    auto folder = resolve_registered_path(root, trimmed);
    if (!folder) return std::unexpected(folder.error());
    // The path's own filename() would be empty for "demos/acme/", so the last name is taken from
    // the text.
    auto name = last_name(folder->native());
    if (!name || !is_utf8(*name))
        return std::unexpected("demo static path has no folder name: " + setup::path_text(*folder));
    // Compared byte for byte, so a folder "Acme" does not match the slug "acme".
    if (*name != slug)
        return std::unexpected("demo static path folder " + util::quoted(*name) + " does not match slug " +
                               util::quoted(slug));
    return std::optional<fs::path>(std::move(*folder));
}

Result<std::vector<RegisteredDemo>> parse_registered_demos(std::string_view listing) {
    auto fail = [](std::string const& cause) { return std::unexpected("could not parse registered demos: " + cause); };
    auto parsed = util::parse_json_unique_keys(listing);
    if (!parsed) return fail(parsed.error());
    if (!parsed->is_array()) return fail("invalid type: expected a list of demos");
    std::vector<RegisteredDemo> demos;
    // Rows keep the listing's order, which the search by slug relies on, and repeated slugs are
    // kept.
    for (auto const& row : *parsed) {
        auto demo = demo_row(row);
        if (!demo) return fail(demo.error());
        demos.push_back(std::move(*demo));
    }
    return demos;
}

Result<RegisteredDemo> registered_demo(fs::path const& root, std::string_view slug) {
    // Checked first, so that a bad slug costs no process.
    if (auto checked = safe_slug(slug); !checked) return std::unexpected(checked.error());
    util::SpawnOptions options;
    options.program = node_program();
    options.args = {"--experimental-strip-types", "scripts/prospects.mts", "demos"};
    options.folder = root;
    options.environment = util::environment_snapshot();
    // Set after the snapshot is copied, so it replaces a value inherited from this process.
    options.environment["ZANDREL_DB_PATH"] = setup::path_text(setup::app_data_root() / "zandrel.sqlite");
    // The listing has no time limit of its own, as every engine read.
    auto run = util::run_captured(std::move(options), std::chrono::hours(24 * 365));
    if (!run) return std::unexpected("failed to inspect registered demos: " + util::system_cause(run.error()));
    // The script's own error output becomes the message, sanitized because a process may write any
    // bytes.
    if (!run->status.success()) return std::unexpected(util::sanitize_utf8(run->standard_error));
    auto demos = parse_registered_demos(run->standard_output);
    if (!demos) return std::unexpected(demos.error());
    // The first match wins, which is the newest as the listing puts newest first.
    for (auto& demo : *demos)
        if (demo.slug == slug) return std::move(demo);
    return std::unexpected("demo is not registered: " + std::string(slug));
}

std::optional<std::string> lower_extension(fs::path const& path) {
    auto name = path.filename().native();
    auto dot = name.rfind('.');
    // "shot.min.PNG" gives "png" and ".png" gives nothing; "shot." gives an empty extension, which
    // matches no media type.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    auto extension = name.substr(dot + 1);
    if (!is_utf8(extension)) return std::nullopt;
    return setup::lower_ascii(extension);
}

std::optional<std::string> preview_media_type(fs::path const& path) {
    auto extension = lower_extension(path);
    if (!extension) return std::nullopt;
    if (*extension == "png") return "image/png";
    if (*extension == "jpg" || *extension == "jpeg") return "image/jpeg";
    if (*extension == "webp") return "image/webp";
    if (*extension == "gif") return "image/gif";
    return std::nullopt;
}

}  // namespace preview
