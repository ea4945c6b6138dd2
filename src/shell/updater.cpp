#include "shell/updater.hpp"

#include "runtime/spawn.hpp"
#include "shell/relaunch.hpp"
#include "shell/semantic_version.hpp"
#include "shell/update_install.hpp"
#include "util/settings.hpp"

namespace shell {
namespace {

// The page holds on to the last update it was told of; older ones are let go.
constexpr std::size_t kept_updates = 8;

std::optional<Json> member(std::optional<Json> const& payload, char const* key) {
    if (!payload || !payload->is_object()) return std::nullopt;
    auto found = payload->find(key);
    if (found == payload->end() || found->is_null()) return std::nullopt;
    return *found;
}

// Headers as [[name, value], ...] or {name: value}.
Result<util::HttpHeaders> read_headers(std::optional<Json> const& value) {
    util::HttpHeaders headers;
    if (!value) return headers;
    auto bad = [] { return std::unexpected(std::string("invalid argument `headers`: expected name and value pairs")); };
    if (value->is_object()) {
        for (auto const& [name, text] : value->items()) {
            if (!text.is_string()) return bad();
            headers.push_back({name, text.get<std::string>()});
        }
        return headers;
    }
    if (!value->is_array()) return bad();
    for (auto const& pair : *value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
        headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
    return headers;
}

Json text_or_null(std::optional<std::string> const& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Updater::Updater(Context const& context) {
    feed_.current_version = context.package.version;
    feed_.current_version_text = context.config.version;
    if (auto settings = context.config.plugins.find("updater"); settings != context.config.plugins.end()) {
        if (auto endpoints = settings->find("endpoints"); endpoints != settings->end() && endpoints->is_array())
            for (auto const& endpoint : *endpoints)
                if (endpoint.is_string()) feed_.endpoints.push_back(endpoint.get<std::string>());
        if (auto key = settings->find("pubkey"); key != settings->end() && key->is_string())
            public_key_ = key->get<std::string>();
    }
    if (auto authorities = util::setting("UPDATER_CA_FILE")) feed_.trusted_authorities = *authorities;
}

std::uint64_t Updater::keep(FoundUpdate update) {
    std::lock_guard lock(mutex_);
    auto rid = next_rid_++;
    kept_.push_back({rid, std::move(update)});
    if (kept_.size() > kept_updates) kept_.pop_front();
    return rid;
}

std::optional<FoundUpdate> Updater::find(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    for (auto const& kept : kept_)
        if (kept.rid == rid) return kept.update;
    return std::nullopt;
}

SemanticVersion Updater::installed_or_running() const {
    std::lock_guard lock(mutex_);
    return installed_.value_or(feed_.current_version);
}

void Updater::check(std::optional<Json> const& payload, Reply reply) {
    CheckOptions options;
    if (auto timeout = member(payload, "timeout")) {
        if (!timeout->is_number() || timeout->get<double>() < 0)
            return reply.reject("invalid argument `timeout`: expected milliseconds");
        options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout->get<double>()));
    }
    auto headers = read_headers(member(payload, "headers"));
    if (!headers) return reply.reject(headers.error());
    options.headers = std::move(*headers);

    runtime::spawn_blocking([self = shared_from_this(), options = std::move(options), reply] {
        // Once an update is in place, only a newer one is news.
        auto found = check_feed(self->feed_, options, self->installed_or_running());
        if (!found) return reply.reject(found.error());
        if (!*found) return reply.resolve(nullptr);
        auto update = std::move(**found);
        Json record = {{"rid", nullptr},
                       {"currentVersion", update.current_version},
                       {"version", update.version},
                       {"date", text_or_null(update.date)},
                       {"body", text_or_null(update.body)},
                       {"rawJson", update.raw}};
        record["rid"] = self->keep(std::move(update));
        reply.resolve(std::move(record));
    });
}

Status Updater::install(FoundUpdate const& update, std::string const& channel, Emit const& emit) {
    auto const& executable = started_executable();
    auto app_folder = installed_app_folder(executable);
    if (!app_folder) return std::unexpected(app_folder.error());

    DownloadEvents events{
        .started =
            [&](std::optional<std::uint64_t> length) {
                Json data = Json::object();
                if (length) data["contentLength"] = *length;
                emit(channel, Json{{"event", "Started"}, {"data", std::move(data)}});
            },
        .progress =
            [&](std::uint64_t chunk) {
                emit(channel, Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
            },
        .finished =
            [&] {
                emit(channel, Json{{"event", "Finished"}});
            },
    };
    auto archive = download_archive(feed_, update.release.url, events);
    if (!archive) return std::unexpected(archive.error());
    if (auto verified = verify_update(*archive, update.release.signature, public_key_); !verified) return verified;
    return install_app_folder(*archive, *app_folder, executable.filename().string());
}

void Updater::download_and_install(std::optional<Json> const& payload, Reply reply, Emit emit) {
    auto rid = member(payload, "rid");
    if (!rid || !rid->is_number_unsigned()) return reply.reject("invalid argument `rid`: expected the id of an update");
    auto channel = member(payload, "onEvent");
    if (!channel || !channel->is_string() || channel->get<std::string>().empty())
        return reply.reject("invalid argument `onEvent`: expected a channel");
    auto update = find(rid->get<std::uint64_t>());
    if (!update) return reply.reject("this update is no longer known; check for updates again");

    runtime::spawn_blocking([self = shared_from_this(), update = std::move(*update),
                             channel = channel->get<std::string>(), reply, emit = std::move(emit)] {
        {
            std::lock_guard lock(self->mutex_);
            // An update already in place is not fetched and installed again.
            if (self->installed_ && compare_versions(update.semantic_version, *self->installed_) <= 0)
                return reply.resolve(nullptr);
            if (self->installing_) return reply.reject("An update is already being installed.");
            self->installing_ = true;
        }
        auto installed = self->install(update, channel, emit);
        {
            std::lock_guard lock(self->mutex_);
            self->installing_ = false;
            if (installed) self->installed_ = update.semantic_version;
        }
        if (!installed) return reply.reject(installed.error());
        reply.resolve(nullptr);
    });
}

}  // namespace shell
