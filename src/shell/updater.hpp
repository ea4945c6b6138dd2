#pragma once

#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/update_feed.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The updater extension: checks the feed for the page, keeps the updates it found
// under resource ids, and downloads, verifies and installs one of them. Lives in a
// shared_ptr: its tasks keep it alive while they run.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    using Emit = std::function<void(std::string_view event, Json const& payload)>;

    // Reads the feed settings of the context's "updater" entry; the test-only setting
    // UPDATER_CA_FILE replaces the system's trust store with one PEM file.
    explicit Updater(Context const& context);

    // "plugin:updater|check" with {timeout, headers}: answers an update record or null.
    // Any thread; the work runs on a blocking task.
    void check(std::optional<Json> const& payload, Reply reply);

    // "plugin:updater|download_and_install" with {rid, onEvent}: progress goes out as
    // the event named by `onEvent`. Any thread; the work runs on a blocking task.
    void download_and_install(std::optional<Json> const& payload, Reply reply, Emit emit);

private:
    struct Kept {
        std::uint64_t rid;
        FoundUpdate update;
    };
    [[nodiscard]] std::uint64_t keep(FoundUpdate update);
    [[nodiscard]] std::optional<FoundUpdate> find(std::uint64_t rid) const;
    [[nodiscard]] SemanticVersion installed_or_running() const;
    [[nodiscard]] Status install(FoundUpdate const& update, std::string const& channel, Emit const& emit);

    FeedSettings feed_;
    std::string public_key_;

    mutable std::mutex mutex_;
    std::deque<Kept> kept_;  // newest last
    std::uint64_t next_rid_ = 1;
    bool installing_ = false;
    // The version an install of this run put in place; the running code is older.
    std::optional<SemanticVersion> installed_;
};

}  // namespace shell
