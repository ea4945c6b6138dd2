#include "shell/command_options.hpp"

#include "util/json.hpp"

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
