#include "browser/tab_menu.hpp"

#include "browser/tab_url.hpp"
#include "browser_pages.hpp"
#include "util/crypto.hpp"
#include "util/line_reader.hpp"
#include "util/url.hpp"

namespace browser {
namespace {

constexpr std::string_view rows_marker = "__ROWS__";

std::string menu_row(BrowserMenuItem const& item) {
    auto id = escape_html(item.id);
    auto title = escape_html(item.title);
    return std::string("<div class=\"row") + (item.active ? " active" : "") + "\" data-preview-id=\"" + id + "\">\n" +
           "  <button class=\"select\" type=\"button\" data-action=\"select\" data-id=\"" + id + "\">\n" +
           "    <span class=\"badge\">" + std::to_string(item.ordinal) + "</span>\n" +
           "    <span class=\"title\" title=\"" + title + "\">" + title + "</span>\n" + "  </button>\n" +
           "  <button class=\"close\" type=\"button\" data-action=\"close\" data-id=\"" + id +
           "\" title=\"Close tab\" aria-label=\"Close tab\">&times;</button>\n" + "</div>\n";
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Result<std::string> tab_menu_url(std::vector<BrowserMenuItem> const& items) {
    std::string rows;
    for (auto const& item : items) rows += menu_row(item);
    std::string page(page_tab_menu);
    for (auto at = page.find(rows_marker); at != std::string::npos; at = page.find(rows_marker, at + rows.size()))
        page.replace(at, rows_marker.size(), rows);
    auto url = "data:text/html;charset=utf-8;base64," + util::base64_encode(page);
    if (auto parsed = parse_url(url); !parsed) return std::unexpected(parsed.error());
    return url;
}

std::optional<util::Json> tab_menu_action(std::string_view url) {
    auto prefix = std::string(tab_menu_scheme) + ":";
    if (!url.starts_with(prefix)) return std::nullopt;
    auto rest = url.substr(prefix.size());
    if (rest.starts_with("//")) rest.remove_prefix(2);
    auto action = rest.substr(0, rest.find_first_of("/?#"));
    util::Json id = nullptr;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        query = query.substr(0, query.find('#'));
        if (auto pairs = util::parse_form(query))
            for (auto const& [name, value] : *pairs)
                if (name == "id") {
                    id = util::sanitize_utf8(value);
                    break;
                }
    }
    return util::Json{{"action", std::string(action)}, {"id", std::move(id)}};
}

}  // namespace browser
