#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace util {

// Objects keep their keys in insertion order, as the records written to files and
// sent to the page do.
using Json = nlohmann::ordered_json;

// "invalid type: <what the value is>, expected <expected>", as argument
// readers word a value of the wrong type.
[[nodiscard]] std::string wrong_type(Json const& value, std::string_view expected);

// Parses one JSON text; the error is the reader's message ("failed to parse JSON: ...").
// A key given twice keeps its last value.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// As parse_json, but a key given twice in any object of the text fails with
// "duplicate field `<key>`", for the records whose readers refuse one.
[[nodiscard]] Result<Json> parse_json_unique_keys(std::string_view text);

// Two-space indentation, a colon and one blank between key and value, and exactly one
// newline at the end ("{}\n" and "[]\n" for empty ones), as the app's JSON files are
// written. Strings holding invalid UTF-8 get U+FFFD in place of the bad bytes.
[[nodiscard]] std::string dump_pretty(Json const& value);

// One line, no spaces and no newline: for replies, events and request bodies.
[[nodiscard]] std::string dump_compact(Json const& value);

}  // namespace util
