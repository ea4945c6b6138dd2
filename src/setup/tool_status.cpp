#include "setup/tool_status.hpp"

#include "setup/layout.hpp"
#include "setup/version.hpp"

namespace setup {
namespace {

util::Json optional_text(std::optional<std::string> const& text) {
    return text ? util::Json(*text) : util::Json(nullptr);
}

}  // namespace

util::Json to_json(ToolStatus const& status) {
    util::Json json = util::Json::object();
    json["name"] = status.name;
    json["installed"] = status.installed;
    json["version"] = optional_text(status.version);
    json["path"] = optional_text(status.path);
    return json;
}

util::Json to_json(std::vector<ToolStatus> const& statuses) {
    util::Json list = util::Json::array();
    for (auto const& status : statuses) list.push_back(to_json(status));
    return list;
}

std::vector<ToolStatus> tool_status() {
    std::vector<ToolStatus> rows;
    for (auto tool : tool_ids) {
        ToolStatus row{.name = std::string(tool), .installed = false, .version = std::nullopt, .path = std::nullopt};
        row.path = resolve_bin(tool);
        row.installed = row.path.has_value();
        if (row.path) row.version = tool_version(*row.path);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace setup
