#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/fd.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

namespace util {

// Reads a stream (typically a child's output pipe) line by line. A line ends at a line
// feed; the line feed and a carriage return right before it are removed; text after the
// last line feed is a last line. Lines may be of any length. Each line is made valid
// UTF-8 (see sanitize_utf8), so odd bytes never stop the reading: only end of file or
// a read error does.
//
// With `stop` (which must outlive the reader), reading ends with an error once it is
// raised, even while the stream sends nothing and a writer still holds it open.
class LineReader {
public:
    explicit LineReader(Fd fd, StopFlag const* stop = nullptr) : fd_(std::move(fd)), stop_(stop) {}

    // The next line, or nothing at end of file.
    [[nodiscard]] Result<std::optional<std::string>> next();

private:
    // Blocks until the stream has bytes or its end to read; false once `stop_` is raised.
    [[nodiscard]] bool readable_before_stop() const;

    Fd fd_;
    StopFlag const* stop_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
    bool at_end_ = false;
};

// Reads every line of `fd` up to end of file and hands each to `on_line`.
[[nodiscard]] Status for_each_line(Fd fd, std::function<void(std::string line)> const& on_line);

// Valid UTF-8 as is; every maximal invalid subsequence (in the sense of the Unicode
// standard's "substitution of maximal subparts", as browsers decode) becomes U+FFFD.
[[nodiscard]] std::string sanitize_utf8(std::string_view bytes);

// Removes terminal escape sequences:
// - CSI: ESC "[" followed by parameter bytes (0x30-0x3F), intermediate bytes
//   (0x20-0x2F) and one final byte (0x40-0x7E);
// - OSC: ESC "]" up to and including BEL or ST (ESC "\").
// A sequence cut off by the end of the text is removed to the end. An ESC that starts
// neither, and a CSI broken by some other byte, stay as they are.
[[nodiscard]] std::string strip_ansi(std::string_view text);

}  // namespace util
