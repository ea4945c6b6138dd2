#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

// The one owner of a file descriptor: closes it when it goes out of scope.
// Move-only; a moved-from Fd holds nothing.
class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd();

    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int release() noexcept;
    // Closes the held descriptor (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Both ends of a pipe, each close-on-exec.
struct Pipe {
    Fd read;
    Fd write;
};

[[nodiscard]] Result<Pipe> make_pipe();

// The system's text for an errno value ("No such file or directory").
[[nodiscard]] std::string system_error_text(int error_number);

// Writes every byte, retrying after interruptions and short writes. A pipe whose
// reader is gone gives an error ("Broken pipe"), never a SIGPIPE that ends the process.
[[nodiscard]] Status write_all(int fd, std::string_view data);

// One write of what the descriptor takes now: the number of bytes written, 0 when a
// non-blocking descriptor is full. A pipe whose reader is gone gives an error, not SIGPIPE.
[[nodiscard]] Result<std::size_t> write_some(int fd, std::string_view data);

// Reads until end of file. Works on blocking and non-blocking descriptors.
[[nodiscard]] Result<std::string> read_all(int fd);

// Reads until end of file, but never more than `limit` bytes: a descriptor that
// holds more fails with "more than <limit> bytes".
[[nodiscard]] Result<std::string> read_at_most(int fd, std::size_t limit);

// One read of at most `capacity` bytes; an empty string means end of file.
// Retries after interruptions; waits on a non-blocking descriptor until data or end.
[[nodiscard]] Result<std::string> read_some(int fd, std::size_t capacity);

// Switches O_NONBLOCK on the descriptor.
enum class Blocking { blocking, non_blocking };
[[nodiscard]] Status set_blocking(int fd, Blocking mode);

}  // namespace util
