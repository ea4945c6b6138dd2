#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fd.hpp"
#include "util/result.hpp"
#include "util/stop_flag.hpp"

namespace util {

// Reads a stream (typically a child's output pipe) line by line. A line ends at a line
// feed; the line feed and a carriage return right before it are removed; text after the
// last line feed is a last line. Each line is made valid UTF-8 (see sanitize_utf8), so
// odd bytes never stop the reading: only end of file or a read error does.
//
// Without a bound lines may be of any length. With one, a longer line keeps only as
// much of its start as fits in the bound once made valid (never part of a character),
// followed by line_cut_marker; the rest of it up to its line feed is read and dropped,
// never held, so a reader's memory stays within the bound whatever the stream sends.
//
// With `stops` (which must outlive the reader), reading ends with an error as soon as
// one is raised, even while the stream sends nothing and a writer still holds it open.
class LineReader {
public:
    explicit LineReader(Fd fd, std::vector<StopFlag const*> stops = {},
                        std::optional<std::size_t> line_bound = std::nullopt);

    // The next line, or nothing at end of file.
    [[nodiscard]] Result<std::optional<std::string>> next();

    // Bytes the stream gave or holds ready that no line has handed out yet: what is
    // buffered, the dropped part of a line being cut, and what waits in the pipe.
    [[nodiscard]] std::size_t unshown_bytes() const;

    // The stream itself, for whoever reads on; the reader is spent.
    [[nodiscard]] Fd take_stream() && { return std::move(fd_); }

private:
    // Blocks until the stream has bytes or its end to read; false once a stop is raised.
    [[nodiscard]] bool readable_before_stop() const;
    [[nodiscard]] bool stopped() const;
    // The line made of `raw` (its end removed), cut to the bound with `dropped` bytes
    // already gone from it.
    [[nodiscard]] std::string finish_line(std::string_view raw, std::size_t dropped) const;
    // Drops the bytes of a line being cut from `chunk` up to its line feed, and keeps
    // what follows that.
    void skip_cut_part(std::string_view chunk);

    Fd fd_;
    std::vector<StopFlag const*> stops_;
    std::optional<std::size_t> bound_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
    bool at_end_ = false;
    // Set while a line is being cut: buffer_ holds only its kept start, and this counts
    // the bytes dropped after it so far.
    std::optional<std::size_t> cut_;
    bool cut_ends_in_cr_ = false;  // the last dropped byte was a carriage return
};

// What follows the kept start of a line that was cut.
[[nodiscard]] std::string line_cut_marker(std::size_t dropped_bytes);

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
