#include "util/quoted.hpp"

namespace util {
namespace {

std::string hex_escape(unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string escape = "\\u{";
    if (byte >= 0x10) escape += digits[byte >> 4];
    escape += digits[byte & 0x0F];
    return escape + "}";
}

bool is_c1_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    out += hex_escape(byte);
                else if (byte == 0xC2 && i + 1 < text.size() &&
                         is_c1_continuation(static_cast<unsigned char>(text[i + 1])))
                    out += hex_escape(static_cast<unsigned char>(text[++i]));
                else
                    out += text[i];
        }
    }
    return out + "\"";
}

}  // namespace util
