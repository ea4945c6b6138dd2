/*
 * Splits a byte stream into lines of valid UTF-8 and cleans text of invalid bytes and terminal
 * escapes. LineReader::next() takes lines out of a buffer and reads another chunk only when the
 * buffer holds no line feed. A line that outgrows the bound puts the reader in a cutting state,
 * held in cut_, in which further bytes are counted and dropped until the line feed arrives.
 * Measuring against the bound and replacing invalid bytes share one UTF-8 decoder, so the measured
 * length and the produced length agree.
 */
#include "util/line_reader.hpp"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>

namespace util {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid sequence at `at`, or 0 with `invalid` set to the length of
// the maximal subpart to replace (at least 1).
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at, std::size_t& invalid) {
    auto const lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        // A continuation byte, 0xC0, 0xC1 or anything above 0xF4 can't start a sequence, so it is
        // replaced alone.
        invalid = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            // The text ends inside a sequence: a final E2 82 gives 2, and both bytes become one
            // replacement.
            invalid = i;
            return 0;
        }
        auto const byte = static_cast<unsigned char>(bytes[at + i]);
        // Only the second byte can have a narrowed range; later ones take any continuation byte.
        bool const fits = i == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
        if (!fits) {
            // The byte that doesn't fit is not counted, so the caller decodes it afresh: in E2 41
            // only E2 is replaced and "A" stays.
            invalid = i;
            return 0;
        }
    }
    return length;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many bytes at the start of `bytes` stay within `bound` once made valid UTF-8,
// ending where a character ends.
std::size_t valid_prefix_within(std::string_view bytes, std::size_t bound) {
    std::size_t at = 0, out = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        std::size_t length = valid_sequence_length(bytes, at, invalid);
        std::size_t grows = length > 0 ? length : replacement.size();
        // With a bound of 4, "ab" followed by FF stops after 2 bytes, because the replacement
        // would bring the output to 5.
        if (out + grows > bound) break;
        out += grows;
        at += length > 0 ? length : invalid;
    }
    return at;
}

}  // namespace

std::string line_cut_marker(std::size_t dropped_bytes) {
    return " [line cut: " + std::to_string(dropped_bytes) + " bytes not shown]";
}

LineReader::LineReader(Fd fd, std::vector<StopFlag const*> stops, std::optional<std::size_t> line_bound)
    : fd_(std::move(fd)), bound_(line_bound) {
    // Null entries are left out here because the other methods dereference every stored flag.
    for (auto const* stop : stops)
        if (stop) stops_.push_back(stop);
}

bool LineReader::stopped() const {
    return std::ranges::any_of(stops_, [](StopFlag const* stop) { return stop->raised(); });
}

bool LineReader::readable_before_stop() const {
    // With nothing to watch for, the read itself may block.
    if (stops_.empty()) return true;
    std::vector<pollfd> entries{{fd_.get(), POLLIN, 0}};
    for (auto const* stop : stops_) entries.push_back({stop->fd(), POLLIN, 0});
    while (!stopped()) {
        int ready = ::poll(entries.data(), entries.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        // A failed poll leaves it to the read to report what is wrong with the stream.
        if (ready < 0) return true;
        // No flag is readable, so the stream caused the wake-up. Its hang-up or error may come
        // without POLLIN and must reach the read too. When a flag is readable, the loop condition
        // decides first, so a raised stop wins over waiting data.
        if (std::none_of(entries.begin() + 1, entries.end(), [](pollfd const& e) { return e.revents & POLLIN; }))
            return true;
    }
    return false;
}

std::string LineReader::finish_line(std::string_view raw, std::size_t dropped) const {
    // Made valid, a byte grows to three at most: a short line needs no measuring.
    bool fits = !bound_ || raw.size() <= *bound_ / replacement.size();
    std::size_t keep = fits ? raw.size() : valid_prefix_within(raw, *bound_);
    // For a line already being cut, `raw` is the start that was measured before, so it is kept
    // whole and only the earlier count remains. The marker is added on top of the bound.
    dropped += raw.size() - keep;
    std::string line = sanitize_utf8(raw.substr(0, keep));
    if (dropped > 0) line += line_cut_marker(dropped);
    return line;
}

void LineReader::skip_cut_part(std::string_view chunk) {
    auto feed = chunk.find('\n');
    auto part = chunk.substr(0, feed);
    *cut_ += part.size();
    // An empty part leaves the flag alone, so a carriage return at the end of one chunk still
    // pairs with a line feed at the start of the next. With a bound of 4, "abcd\r" and then "\n"
    // counts 1 dropped byte, takes it back to 0, and gives "abcd" without a marker.
    if (!part.empty()) cut_ends_in_cr_ = part.back() == '\r';
    if (feed == std::string_view::npos) return;
    // The carriage return of the line end is not part of the line.
    if (cut_ends_in_cr_) --*cut_;
    // The line feed goes right behind the kept start, where scanned_ points, so the next search in
    // next() finds it and finishes the line.
    buffer_ += '\n';
    buffer_.append(chunk.substr(feed + 1));
}

Result<std::optional<std::string>> LineReader::next() {
    if (stopped()) return std::unexpected(std::string("failed to read lines: reading was stopped"));
    while (true) {
        auto feed = buffer_.find('\n', scanned_);
        if (feed != std::string::npos) {
            std::size_t end = feed;
            // In a cut line the byte before the line feed is the end of the kept start, not of the
            // line; skip_cut_part has already dealt with the real carriage return.
            if (end > 0 && buffer_[end - 1] == '\r' && !cut_) --end;
            std::string line = finish_line(std::string_view(buffer_).substr(0, end), cut_.value_or(0));
            buffer_.erase(0, feed + 1);
            // What remains may hold more whole lines, so it is searched from its start before
            // anything is read.
            scanned_ = 0;
            cut_.reset();
            return line;
        }
        scanned_ = buffer_.size();
        if (at_end_) {
            // A cut line may have kept nothing, when its first character alone exceeds the bound,
            // yet it still has to be handed out.
            if (buffer_.empty() && !cut_) return std::nullopt;
            std::string line = finish_line(buffer_, cut_.value_or(0));
            buffer_.clear();
            scanned_ = 0;
            cut_.reset();
            return line;
        }
        // Reached only when the buffer holds no line feed; an overlong line that arrived with its
        // end is cut by finish_line instead.
        if (bound_ && !cut_ && buffer_.size() > *bound_) {
            // Past the bound with no end in sight: keep the start, drop the rest as it comes.
            auto keep = valid_prefix_within(buffer_, *bound_);
            cut_ = buffer_.size() - keep;
            cut_ends_in_cr_ = buffer_.back() == '\r';
            buffer_.resize(keep);
            scanned_ = keep;
        }
        if (!readable_before_stop()) return std::unexpected(std::string("failed to read lines: reading was stopped"));
        auto chunk = read_some(fd_.get(), 8192);
        if (!chunk) return std::unexpected("failed to read lines: " + chunk.error());
        if (chunk->empty()) {
            // The next round hands out what is left as the last line, and later calls return
            // nothing without reading again.
            at_end_ = true;
        } else if (cut_) {
            skip_cut_part(*chunk);
        } else {
            buffer_ += *chunk;
        }
    }
}

std::size_t LineReader::unshown_bytes() const {
    int waiting = 0;
    // If the system can't tell, the waiting bytes count as none.
    if (::ioctl(fd_.get(), FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    return buffer_.size() + cut_.value_or(0) + static_cast<std::size_t>(waiting);
}

Status for_each_line(Fd fd, std::function<void(std::string line)> const& on_line) {
    LineReader reader(std::move(fd));
    while (true) {
        auto line = reader.next();
        if (!line) return std::unexpected(line.error());
        // The outer result held no error; an empty optional inside it means end of file.
        if (!*line) return {};
        on_line(std::move(**line));
    }
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid bytes go over in runs: a builder's output is mostly valid text.
    std::size_t at = 0, run = 0;
    // `run` marks the first byte not yet copied. For "a", FF, "b", the FF flushes "a", adds the
    // replacement and moves `run` to 2; "b" is copied after the loop.
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t invalid = 0;
        std::size_t length = valid_sequence_length(bytes, at, invalid);
        if (length > 0) {
            at += length;
            continue;
        }
        out.append(bytes.substr(run, at - run));
        out += replacement;
        at += invalid;
        run = at;
    }
    out.append(bytes.substr(run));
    return out;
}

std::string strip_ansi(std::string_view text) {
    constexpr char escape = '\x1B';
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char const c = text[at];
        // An ESC that is the last byte of the text also stays, as nothing shows what it would
        // start.
        if (c != escape || at + 1 >= text.size() || (text[at + 1] != '[' && text[at + 1] != ']')) {
            out += c;
            ++at;
            continue;
        }
        std::size_t i = at + 2;
        if (text[at + 1] == '[') {
            while (i < text.size() && text[i] >= 0x30 && text[i] <= 0x3F) ++i;
            while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
            if (i >= text.size()) break;  // cut off: drop the rest
            if (text[i] >= 0x40 && text[i] <= 0x7E) {
                at = i + 1;
            } else {
                // Only the ESC is copied; the bytes after it are looked at again as ordinary text.
                out += c;  // not a CSI after all: keep it
                ++at;
            }
            continue;
        }
        // An ESC without a backslash after it doesn't end the sequence and is dropped with the
        // rest.
        while (i < text.size() && text[i] != '\x07' &&
               !(text[i] == escape && i + 1 < text.size() && text[i + 1] == '\\')) {
            ++i;
        }
        if (i >= text.size()) break;
        // BEL is one byte long and ST two.
        at = text[i] == '\x07' ? i + 1 : i + 2;
    }
    return out;
}

}  // namespace util
