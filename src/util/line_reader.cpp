#include "util/line_reader.hpp"

#include <cerrno>

#include <poll.h>

namespace util {

bool LineReader::readable_before_stop() const {
    if (!stop_) return true;
    while (!stop_->raised()) {
        pollfd entries[2]{{fd_.get(), POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
        int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // A failed poll leaves it to the read to report what is wrong with the stream.
        return ready < 0 || (entries[1].revents & POLLIN) == 0;
    }
    return false;
}

Result<std::optional<std::string>> LineReader::next() {
    while (true) {
        auto feed = buffer_.find('\n', scanned_);
        if (feed != std::string::npos) {
            std::size_t end = feed;
            if (end > 0 && buffer_[end - 1] == '\r') --end;
            std::string line = sanitize_utf8(std::string_view(buffer_).substr(0, end));
            buffer_.erase(0, feed + 1);
            scanned_ = 0;
            return line;
        }
        scanned_ = buffer_.size();
        if (at_end_) {
            if (buffer_.empty()) return std::nullopt;
            std::string line = sanitize_utf8(buffer_);
            buffer_.clear();
            scanned_ = 0;
            return line;
        }
        if (!readable_before_stop()) return std::unexpected(std::string("failed to read lines: reading was stopped"));
        auto chunk = read_some(fd_.get(), 8192);
        if (!chunk) return std::unexpected("failed to read lines: " + chunk.error());
        if (chunk->empty()) {
            at_end_ = true;
        } else {
            buffer_ += *chunk;
        }
    }
}

Status for_each_line(Fd fd, std::function<void(std::string line)> const& on_line) {
    LineReader reader(std::move(fd));
    while (true) {
        auto line = reader.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) return {};
        on_line(std::move(**line));
    }
}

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
        invalid = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            invalid = i;
            return 0;
        }
        auto const byte = static_cast<unsigned char>(bytes[at + i]);
        bool const fits = i == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
        if (!fits) {
            invalid = i;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        std::size_t length = valid_sequence_length(bytes, at, invalid);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out += "\xEF\xBF\xBD";
            at += invalid;
        }
    }
    return out;
}

std::string strip_ansi(std::string_view text) {
    constexpr char escape = '\x1B';
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char const c = text[at];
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
                out += c;  // not a CSI after all: keep it
                ++at;
            }
            continue;
        }
        while (i < text.size() && text[i] != '\x07' &&
               !(text[i] == escape && i + 1 < text.size() && text[i + 1] == '\\')) {
            ++i;
        }
        if (i >= text.size()) break;
        at = text[i] == '\x07' ? i + 1 : i + 2;
    }
    return out;
}

}  // namespace util
