#pragma once

// A small file system of its own over a folder, to run out of space or to be made
// read-only: as root no permission bit keeps a writer out of a folder. This test
// binary runs in a mount namespace of its own, so what it mounts nobody else sees.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace build_test {

class SmallDisk {
public:
    // A tmpfs of `bytes` over `folder` (created first); nothing when this process
    // cannot mount in a namespace of its own.
    static std::unique_ptr<SmallDisk> mount(std::filesystem::path folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    // Takes every free byte, or gives them back.
    void fill();
    void make_room();
    void set_read_only(bool read_only);

private:
    explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// What every thread writes to standard error while it lives.
class CapturedStandardError {
public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(CapturedStandardError const&) = delete;
    CapturedStandardError& operator=(CapturedStandardError const&) = delete;

    [[nodiscard]] std::string text() const;

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace build_test
