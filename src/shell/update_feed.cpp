#include "shell/update_feed.hpp"

#include "shell/semantic_version.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

// The whole download, however large, may take this long.
constexpr std::chrono::minutes download_limit{30};
// Progress is reported in pieces of about this size, not for every network read.
constexpr std::uint64_t progress_piece = 256 * 1024;

util::HttpOptions client_options(FeedSettings const& settings) {
    util::HttpOptions options;
    options.policy = util::TransportPolicy::https_only;
    options.user_agent = std::string(updater_user_agent);
    options.trusted_authorities = settings.trusted_authorities;
    return options;
}

// Replaces every `needle` in `text`, comparing letters without regard to case.
void replace_all_ignoring_case(std::string& text, std::string_view needle, std::string_view value) {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (std::size_t at = 0; at + needle.size() <= text.size();) {
        if (std::equal(needle.begin(), needle.end(), text.begin() + static_cast<std::ptrdiff_t>(at), same)) {
            text.replace(at, needle.size(), value);
            at += value.size();
        } else {
            ++at;
        }
    }
}

}  // namespace

std::vector<std::string> platform_keys() {
    std::string two_part = std::string(update_target) + "-" + std::string(update_arch);
    return {two_part + "-" + std::string(update_package_kind), two_part};
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
    std::string filled(endpoint);
    std::pair<std::string_view, std::string_view> const names[] = {{"current_version", current_version},
                                                                   {"target", update_target},
                                                                   {"arch", update_arch},
                                                                   {"bundle_type", update_package_kind}};
    for (auto const& [name, value] : names) {
        std::string plain = "{{" + std::string(name) + "}}";
        std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
        replace_all_ignoring_case(filled, plain, value);
        replace_all_ignoring_case(filled, encoded, value);
    }
    return filled;
}

Result<std::optional<FoundUpdate>> check_feed(FeedSettings const& settings, CheckOptions const& options,
                                              SemanticVersion const& newer_than) {
    if (settings.endpoints.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    auto client_settings = client_options(settings);
    if (options.timeout && options.timeout->count() > 0) {
        client_settings.total_timeout = *options.timeout;
        client_settings.connect_timeout = std::min(client_settings.connect_timeout, *options.timeout);
    }
    auto client = util::HttpClient::create(client_settings);
    if (!client) return std::unexpected(client.error());

    std::optional<std::string> last_error;
    std::optional<ReleaseDocument> document;
    for (auto const& endpoint : settings.endpoints) {
        util::HttpHeaders headers{{"Accept", "application/json"}};
        headers.insert(headers.end(), options.headers.begin(), options.headers.end());
        auto response = client->get(fill_endpoint(endpoint, settings.current_version_text), std::move(headers));
        if (!response) {
            last_error = response.error();
            continue;
        }
        if (response->status == 204) return std::optional<FoundUpdate>();
        if (!response->ok()) continue;
        auto parsed = parse_release_document(response->body);
        if (!parsed) {
            std::fprintf(stderr, "failed to deserialize update response: %s\n", parsed.error().c_str());
            last_error = parsed.error();
            continue;
        }
        document = std::move(*parsed);
        break;
    }
    if (!document) return std::unexpected(last_error.value_or("Could not fetch a valid release JSON from the remote"));
    if (compare_versions(document->version, newer_than) <= 0) return std::optional<FoundUpdate>();

    auto release = pick_platform_release(*document, platform_keys());
    if (!release) return std::unexpected(release.error());
    return std::optional<FoundUpdate>(FoundUpdate{.current_version = settings.current_version_text,
                                                  .version = document->version_text,
                                                  .date = document->pub_date,
                                                  .body = document->notes,
                                                  .raw = std::move(document->raw),
                                                  .semantic_version = document->version,
                                                  .release = std::move(*release)});
}

Result<std::string> download_archive(FeedSettings const& settings, std::string const& url,
                                     DownloadEvents const& events) {
    auto options = client_options(settings);
    options.total_timeout = download_limit;
    auto client = util::HttpClient::create(options);
    if (!client) return std::unexpected(client.error());

    std::string archive;
    std::uint64_t unreported = 0;
    auto on_head = [&](long status, util::HttpHeaders const& headers) {
        if (status < 200 || status >= 300) return;
        std::optional<std::uint64_t> length;
        if (auto text = util::find_header(headers, "Content-Length")) {
            char* end = nullptr;
            auto value = std::strtoull(text->c_str(), &end, 10);
            if (!text->empty() && end && *end == '\0') length = value;
        }
        events.started(length);
    };
    auto on_chunk = [&](std::string_view chunk) {
        archive += chunk;
        unreported += chunk.size();
        if (unreported >= progress_piece) {
            events.progress(unreported);
            unreported = 0;
        }
        return util::StreamControl::keep_going;
    };
    util::HttpRequest request{"GET", url, {{"Accept", "application/octet-stream"}}, {}};
    auto outcome = client->stream(request, on_chunk, on_head);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->status < 200 || outcome->status >= 300)
        return std::unexpected("Download request failed with status: " + std::to_string(outcome->status));
    if (unreported > 0) events.progress(unreported);
    events.finished();
    return archive;
}

}  // namespace shell
