#include "app/command_args.hpp"

#include "util/json.hpp"

namespace app {
namespace {

using shell::Json;

using util::wrong_type;

// A record's members by exact key, or, given as an array, by position.
// The failure is the reason, naming the first member that cannot be read.
template <class Record, std::size_t N, class Read>
Result<Record> read_record(Json const& value, std::array<std::string_view, N> const& keys, std::string_view name,
                           Read&& read) {
    std::array<Json const*, N> members{};
    if (value.is_array()) {
        if (value.size() != N)
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                                   std::string(name) + " with " + std::to_string(N) + " elements");
        for (std::size_t i = 0; i < N; ++i) members[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto found = value.find(std::string(keys[i]));
            if (found == value.end()) return std::unexpected("missing field `" + std::string(keys[i]) + "`");
            members[i] = &*found;
        }
    } else {
        return std::unexpected(wrong_type(value, name));
    }
    return read(members);
}

Result<std::string> string_member(Json const& value, std::string_view key) {
    if (!value.is_string())
        return std::unexpected("field `" + std::string(key) + "`: " + wrong_type(value, "a string"));
    return value.get<std::string>();
}

}  // namespace

CommandArgs::CommandArgs(std::string_view command, std::optional<Json> const& payload)
    : command_(command), payload_(payload) {}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

Result<Json const*> CommandArgs::member(std::string_view key) const {
    if (!payload_) return std::unexpected(invalid(key, "the arguments are not JSON"));
    if (!payload_->is_object())
        return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    auto found = payload_->find(std::string(key));
    if (found == payload_->end() || found->is_null())
        return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    return &*found;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(invalid(key, wrong_type(**value, "a string")));
    return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    if (!payload_) return std::unexpected(invalid(key, "the arguments are not JSON"));
    if (!payload_->is_object()) return std::optional<std::string>();
    auto found = payload_->find(std::string(key));
    if (found == payload_->end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(invalid(key, wrong_type(*found, "a string")));
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(invalid(key, wrong_type(**value, "a list of strings")));
    std::vector<std::string> items;
    for (auto const& item : **value) {
        if (!item.is_string()) return std::unexpected(invalid(key, wrong_type(item, "a string")));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Result<double> CommandArgs::number(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_number()) return std::unexpected(invalid(key, wrong_type(**value, "a number")));
    return (*value)->get<double>();
}

Result<std::uint64_t> CommandArgs::unsigned_integer(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    // Only a whole number written without fraction or exponent parses as unsigned.
    if (!(*value)->is_number_unsigned())
        return std::unexpected(invalid(key, wrong_type(**value, "an unsigned integer")));
    return (*value)->get<std::uint64_t>();
}

Result<std::vector<build::BuildRequest>> CommandArgs::build_requests(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(invalid(key, wrong_type(**value, "a list of build requests")));
    std::vector<build::BuildRequest> requests;
    static constexpr std::array<std::string_view, 2> keys{"prospectId", "prospectName"};
    for (auto const& element : **value) {
        auto request = read_record<build::BuildRequest>(
            element, keys, "struct BuildRequest", [](auto const& m) -> Result<build::BuildRequest> {
                auto id = string_member(*m[0], "prospectId");
                if (!id) return std::unexpected(id.error());
                auto name = string_member(*m[1], "prospectName");
                if (!name) return std::unexpected(name.error());
                return build::BuildRequest{std::move(*id), std::move(*name)};
            });
        if (!request) return std::unexpected(invalid(key, request.error()));
        requests.push_back(std::move(*request));
    }
    return requests;
}

Result<std::vector<browser::BrowserMenuItem>> CommandArgs::menu_items(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(invalid(key, wrong_type(**value, "a list of menu items")));
    std::vector<browser::BrowserMenuItem> items;
    static constexpr std::array<std::string_view, 4> keys{"id", "title", "ordinal", "active"};
    for (auto const& element : **value) {
        auto item = read_record<browser::BrowserMenuItem>(
            element, keys, "struct BrowserMenuItem", [](auto const& m) -> Result<browser::BrowserMenuItem> {
                auto id = string_member(*m[0], "id");
                if (!id) return std::unexpected(id.error());
                auto title = string_member(*m[1], "title");
                if (!title) return std::unexpected(title.error());
                if (!m[2]->is_number_unsigned())
                    return std::unexpected("field `ordinal`: " + wrong_type(*m[2], "an unsigned integer"));
                if (!m[3]->is_boolean()) return std::unexpected("field `active`: " + wrong_type(*m[3], "a boolean"));
                return browser::BrowserMenuItem{std::move(*id), std::move(*title), m[2]->template get<std::uint64_t>(),
                                                m[3]->template get<bool>()};
            });
        if (!item) return std::unexpected(invalid(key, item.error()));
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace app
