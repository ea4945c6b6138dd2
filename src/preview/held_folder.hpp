#pragma once

#include "util/fd.hpp"

#include <expected>
#include <filesystem>

namespace preview {

// A demo's folder, held open so that its files are looked up in the folder that
// was checked. Links on the way to it are followed; a link in its own place is
// not (ENOTDIR), whatever separators or "." pieces end the name. The error is
// the errno value. Any thread.
[[nodiscard]] std::expected<util::Fd, int> open_demo_folder(std::filesystem::path const& folder);

// Opens `name` below `folder` with the kernel refusing any step out of it: a
// "..", an absolute link or a link climbing out fails with EXDEV, whatever was
// put in place since the name was checked. Opened without waiting, so a pipe in
// its place cannot hang the caller. The error is the errno value. Any thread.
[[nodiscard]] std::expected<util::Fd, int> open_beneath(int folder, std::filesystem::path const& name);

// What `name` below `folder` is, found by the same walk as `open_beneath` and
// not opened for reading: its name inside the folder with every link resolved,
// and whether it is a folder. The error is the errno value. Any thread.
struct FoundBeneath {
    std::filesystem::path name;  // relative, without ".."
    bool is_folder = false;
};
[[nodiscard]] std::expected<FoundBeneath, int> find_beneath(int folder, std::filesystem::path const& name);

}  // namespace preview
