#include "shell/command_options.hpp"

#include "util/json.hpp"

#include <cstdint>
#include <limits>

namespace shell {

CommandOptions::CommandOptions(std::string_view command, std::optional<Json> const& payload)
    : command_(command), object_(payload && payload->is_object() ? *payload : Json::object()) {}

CommandOptions::CommandOptions(std::string command, Json object, std::string path)
    : command_(std::move(command)), object_(std::move(object)), path_(std::move(path)) {}

Json const* CommandOptions::member(std::string_view key) const {
    auto found = object_.find(std::string(key));
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string CommandOptions::invalid(std::string_view key, Json const& value, std::string_view expected) const {
    return "invalid args `" + path_ + std::string(key) + "` for command `" + command_ +
           "`: " + util::wrong_type(value, expected);
}

Result<std::optional<std::string>> CommandOptions::text(std::string_view key) const {
    auto const* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return std::unexpected(invalid(key, *value, "a string"));
    return value->get<std::string>();
}

Result<std::string> CommandOptions::required_text(std::string_view key) const {
    auto value = text(key);
    if (!value) return std::unexpected(value.error());
    if (!*value)
        return std::unexpected("invalid args `" + path_ + std::string(key) + "` for command `" + command_ +
                               "`: command " + command_ + " missing required key " + path_ + std::string(key));
    return std::move(**value);
}

Result<std::optional<int>> CommandOptions::whole_number(std::string_view key) const {
    auto const* value = member(key);
    if (!value) return std::nullopt;
    constexpr char expected[] = "a whole number from -2147483648 to 2147483647";
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
            return std::unexpected(invalid(key, *value, expected));
        return int(value->get<std::uint64_t>());
    }
    if (!value->is_number_integer()) return std::unexpected(invalid(key, *value, expected));
    auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::unexpected(invalid(key, *value, expected));
    return int(number);
}

Result<std::optional<bool>> CommandOptions::flag(std::string_view key) const {
    auto const* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return std::unexpected(invalid(key, *value, "a boolean"));
    return value->get<bool>();
}

Result<CommandOptions> CommandOptions::object(std::string_view key) const {
    auto const* value = member(key);
    std::string path = path_ + std::string(key) + ".";
    if (!value) return CommandOptions(command_, Json::object(), std::move(path));
    if (!value->is_object()) return std::unexpected(invalid(key, *value, "an object"));
    return CommandOptions(command_, *value, std::move(path));
}

}  // namespace shell
