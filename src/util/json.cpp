#include "util/json.hpp"

namespace util {

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::exception const& error) {
        return std::unexpected(std::string("failed to parse JSON: ") + error.what());
    }
}

std::string dump_pretty(Json const& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string dump_compact(Json const& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace util
