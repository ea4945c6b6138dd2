#pragma once

#include "shell/invoke.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Reads the members of a platform command's arguments, or of an object
// inside them, without ever throwing. Absent and null mean not given; a
// member of another type is an error that names it and the command.
class CommandOptions {
public:
    // The payload's members; a payload that is not an object has none.
    CommandOptions(std::string_view command, std::optional<Json> const& payload);

    [[nodiscard]] Result<std::optional<std::string>> text(std::string_view key) const;
    // As text, but a member that is not given is an error too.
    [[nodiscard]] Result<std::string> required_text(std::string_view key) const;
    // A whole number that fits an int.
    [[nodiscard]] Result<std::optional<int>> whole_number(std::string_view key) const;
    [[nodiscard]] Result<std::optional<bool>> flag(std::string_view key) const;
    // The members of the object under `key`; none when it is not given.
    [[nodiscard]] Result<CommandOptions> object(std::string_view key) const;

private:
    CommandOptions(std::string command, Json object, std::string path);
    [[nodiscard]] Json const* member(std::string_view key) const;
    [[nodiscard]] std::string invalid(std::string_view key, Json const& value, std::string_view expected) const;

    std::string command_;
    Json object_;
    std::string path_;  // where the object sits in the arguments: "" or "options."
};

}  // namespace shell
