#include "shell/release_document.hpp"

#include "shell/semantic_version.hpp"

namespace shell {
namespace {

using util::Json;

std::string type_name(Json const& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number()) return "a number";
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return "text";
}

// A text member: absent and null are none; any other kind is an error.
Result<std::optional<std::string>> optional_text(Json const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string())
        return std::unexpected("invalid type for `" + std::string(key) + "`: expected text, found " +
                               type_name(*found));
    return std::optional<std::string>(found->get<std::string>());
}

Result<PlatformRelease> platform_record(std::string const& key, Json const& record) {
    if (!record.is_object())
        return std::unexpected("invalid type for platform `" + key + "`: expected an object, found " +
                               type_name(record));
    PlatformRelease release;
    for (auto [member, target] : {std::pair{"url", &release.url}, std::pair{"signature", &release.signature}}) {
        auto value = optional_text(record, member);
        if (!value) return std::unexpected(value.error() + " of platform `" + key + "`");
        if (!*value) return std::unexpected("missing field `" + std::string(member) + "` of platform `" + key + "`");
        *target = std::move(**value);
    }
    return release;
}

bool digits_at(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
    int year, month, day, hour, minute, second;
    if (!digits_at(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits_at(text, 5, 2, month) ||
        text[7] != '-' || !digits_at(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
        !digits_at(text, 11, 2, hour) || text[13] != ':' || !digits_at(text, 14, 2, minute) || text[16] != ':' ||
        !digits_at(text, 17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        std::size_t digits = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits) return false;
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) return at + 1 == text.size();
    int offset_hour, offset_minute;
    return at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && digits_at(text, at + 1, 2, offset_hour) &&
           text[at + 3] == ':' && digits_at(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<ReleaseDocument> parse_release_document(std::string_view body) {
    auto parsed = util::parse_json_unique_keys(body);
    if (!parsed) return std::unexpected(parsed.error());
    Json const& json = *parsed;
    if (!json.is_object()) return std::unexpected("invalid type: expected a release object, found " + type_name(json));

    ReleaseDocument document;
    auto version = optional_text(json, "version");
    if (!version) return std::unexpected(version.error());
    if (!*version) return std::unexpected(std::string("missing field `version`"));
    std::string_view version_text = **version;
    while (version_text.starts_with('v')) version_text.remove_prefix(1);
    auto semantic = parse_semantic_version(version_text);
    if (!semantic) return std::unexpected("invalid value for `version`: " + semantic.error());
    document.version = std::move(*semantic);
    document.version_text = std::string(version_text);

    auto notes = optional_text(json, "notes");
    if (!notes) return std::unexpected(notes.error());
    document.notes = std::move(*notes);

    auto pub_date = optional_text(json, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    if (*pub_date && !is_rfc3339_date_time(**pub_date))
        return std::unexpected("invalid value for `pub_date`: \"" + **pub_date + "\" is not an RFC 3339 date-time");
    document.pub_date = std::move(*pub_date);

    if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return std::unexpected("invalid type for `platforms`: expected an object, found " + type_name(*platforms));
        std::vector<std::pair<std::string, PlatformRelease>> records;
        for (auto const& [key, record] : platforms->items()) {
            auto release = platform_record(key, record);
            if (!release) return std::unexpected(release.error());
            records.emplace_back(key, std::move(*release));
        }
        document.platforms = std::move(records);
    } else {
        auto url = optional_text(json, "url");
        if (!url) return std::unexpected(url.error());
        if (!*url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
        auto signature = optional_text(json, "signature");
        if (!signature) return std::unexpected(signature.error());
        if (!*signature)
            return std::unexpected(std::string("the `signature` field was not set on the updater response"));
        document.release = PlatformRelease{std::move(**url), std::move(**signature)};
    }
    document.raw = std::move(*parsed);
    return document;
}

Result<PlatformRelease> pick_platform_release(ReleaseDocument const& document, std::vector<std::string> const& keys) {
    if (!document.platforms) return *document.release;
    for (auto const& key : keys)
        for (auto const& [name, release] : *document.platforms)
            if (name == key) return release;
    std::string tried;
    for (auto const& key : keys) tried += (tried.empty() ? "\"" : ", \"") + key + "\"";
    return std::unexpected("None of the platform keys " + tried + " was found in the `platforms` object " +
                           util::dump_compact(document.raw.at("platforms")));
}

}  // namespace shell
