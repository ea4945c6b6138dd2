#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

// One row of the data engine's demo listing, as far as the demo commands read it.
struct RegisteredDemo {
    std::string slug;
    std::string static_path;
    std::optional<std::string> preview_image_path;
};

// Any thread, all of them.

// A slug names one folder: not empty, no slash, no backslash, never two dots in a row.
[[nodiscard]] Status safe_slug(std::string_view slug);

// An absolute path as it is; a relative one joined to the repository root,
// unless a ".." in it would climb out. A path holding a NUL is refused.
[[nodiscard]] Result<std::filesystem::path> resolve_registered_path(std::filesystem::path const& root,
                                                                    std::string_view text);

// The folder the web interface sent, checked against the slug; nothing when it sent
// none (or only blanks), so the registry is asked.
[[nodiscard]] Result<std::optional<std::filesystem::path>> supplied_static_dir(
    std::filesystem::path const& root, std::string_view slug, std::optional<std::string> const& static_path);

// The engine's listing (a JSON array, newest first). A row without a slug or static
// path as text, or with a key given twice, makes the whole listing unreadable.
[[nodiscard]] Result<std::vector<RegisteredDemo>> parse_registered_demos(std::string_view listing);

// The newest registered demo with this slug, from a run of the data engine.
[[nodiscard]] Result<RegisteredDemo> registered_demo(std::filesystem::path const& root, std::string_view slug);

// The image media type of a preview file by its extension; nothing for any other.
[[nodiscard]] std::optional<std::string> preview_media_type(std::filesystem::path const& path);

// The file name's extension (after its last ".", none for a name whose only "." leads
// it), lower-cased; nothing when there is none or it is not UTF-8.
[[nodiscard]] std::optional<std::string> lower_extension(std::filesystem::path const& path);

}  // namespace preview
