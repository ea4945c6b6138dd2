#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace build {

// The JSON value that each '{' and '[' of a text opens, read from that bracket on
// its own, however broken the text before it is. Worked out once for the whole
// text, from the last bracket to the first, so that reading one steps over the
// values nested in it, which are known by then: however deep the nesting, each
// byte is read a bounded number of times, and nothing recurses.
class BracketReadings {
public:
    explicit BracketReadings(std::string_view text);

    struct Reading {
        // One past the closing bracket when the value is sound JSON; else where its
        // reading stopped, inside the nested value that stopped it, if one did.
        std::size_t end = 0;
        bool sound = false;
        bool opens_with_member = false;    // an object whose first key and colon were read
        std::optional<std::uint64_t> seq;  // of its "seq" members read, the last one holding an unsigned integer
        std::string_view id;               // of its "id" members read, the last one holding a string, as written
    };

    // What the bracket at `open` of the text opens.
    [[nodiscard]] Reading of(std::size_t open) const;

private:
    std::string_view text_;
    // For each bracket: the `end` of its reading, with the top bit set when it is sound.
    std::vector<std::uint64_t> extents_;
};

}  // namespace build
