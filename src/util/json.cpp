/*
 * Converts between text and Json values, with parse failures returned as error results instead of
 * exceptions. Both parsers catch the library's exceptions and word them alike; the stricter one
 * also watches each key through a parser callback. The dump functions replace invalid UTF-8 rather
 * than throw, which the wording of type errors relies on when it quotes a string.
 */
#include "util/json.hpp"

#include <optional>
#include <set>
#include <vector>

namespace util {

namespace {

std::string describe(Json const& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::string:
            // A plain dump() throws on invalid UTF-8, so only strings need the replacing dump.
            return "string " + dump_compact(value);
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::number_integer:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        default:
            return "an unreadable value";
    }
}

}  // namespace

std::string wrong_type(Json const& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::exception const& error) {
        return std::unexpected(std::string("failed to parse JSON: ") + error.what());
    }
}

Result<Json> parse_json_unique_keys(std::string_view text) {
    // One key set per object that is open at this point of the text.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // In {"a":{"a":1},"a":2} the inner "a" goes into a set of its own, and only the second
        // outer "a" counts as repeated.
        if (event == Event::object_start) open_objects.emplace_back();
        if (event == Event::object_end && !open_objects.empty()) open_objects.pop_back();
        if (event == Event::key && !open_objects.empty() && !duplicate &&
            !open_objects.back().insert(parsed.get<std::string>()).second)
            duplicate = parsed.get<std::string>();
        // False would drop the value from the result.
        return true;
    };
    Json json;
    try {
        json = Json::parse(text.begin(), text.end(), watch);
    } catch (Json::exception const& error) {
        return std::unexpected(std::string("failed to parse JSON: ") + error.what());
    }
    // Looked at only after the whole text has parsed, so a syntax error behind the repeated key is
    // reported instead of it.
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return json;
}

std::string dump_pretty(Json const& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string dump_compact(Json const& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace util
