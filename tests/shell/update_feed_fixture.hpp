/*
 * Starts a Node program as a child, learns its address from its first line of output and steers it
 * through admin requests while the fixture lives. A test sets what /latest.json answers, has
 * archives packed and signed, and afterwards reads back which requests arrived. The feed's public
 * key and certificate authority are read from the root folder it was given, and reach the
 * application through environment variables that must be set before it starts. Failures in the
 * helpers throw, so they end the test instead of passing for a result.
 */
#pragma once

// The stand-in update feed (tests/fakes/fake-update-feed.mjs) as a real child process
// on 127.0.0.1 over https.

#include "auth/identity_provider_fixture.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"
#include "util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace update_test {

namespace fs = std::filesystem;
using auth_test::node_program;
using auth_test::ScopedEnv;
using auth_test::source_dir;
using util_test::TempFolder;

inline fs::path binary_dir() {
    return ZANDREL_BINARY_DIR;
}

inline std::string read_text(fs::path const& path) {
    auto text = util::read_file(path);
    if (!text) throw std::runtime_error(text.error());
    return *text;
}

inline void write_text(fs::path const& path, std::string const& text) {
    // Missing parent folders are made first, so callers can write to a nested path directly.
    fs::create_directories(path.parent_path());
    if (auto written = util::write_file(path, text); !written) throw std::runtime_error(written.error());
}

// Every file under `folder` with its bytes' hash: what "nothing changed on disk" compares.
inline std::map<std::string, std::string> snapshot(fs::path const& folder) {
    // Keys are paths relative to `folder`, so snapshots of two folders in different places can be
    // compared. Folders get an entry as well, which makes an added empty folder visible.
    // Permissions and times are not covered.
    std::map<std::string, std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        auto name = entry.path().lexically_relative(folder).string();
        files[name] = entry.is_regular_file() ? util::sha256_hex(read_text(entry.path())) : "(folder)";
    }
    return files;
}

// The settable state lives in the child process, which is why methods that change what the feed
// serves are const here.
class FakeUpdateFeed {
public:
    // Returns once the feed has printed its address, so a constructed fixture can be used at once.
    // Throws if the child does not start or ends before that.
    explicit FakeUpdateFeed(fs::path root) : root_(std::move(root)) {
        util::SpawnOptions options;
        options.program = node_program();
        options.args = {(source_dir() / "tests/fakes/fake-update-feed.mjs").string(), "--root", root_.string()};
        options.folder = source_dir();
        options.environment = util::environment_snapshot();
        options.standard_output = util::Stdio::pipe;
        // In a new session the child leads a process group of its own, so killing that group does
        // not reach the test program.
        options.session = util::Session::new_session;
        auto child = util::spawn(options);
        if (!child) throw std::runtime_error("fake update feed: " + child.error());
        child_.emplace(std::move(*child));
        auto out = child_->take_stdout();
        std::string line;
        // A pipe may deliver the line in pieces, so chunks are joined until a newline appears. An
        // empty chunk means the output was closed, which would otherwise keep this loop going
        // forever.
        while (line.find('\n') == std::string::npos) {
            auto chunk = util::read_some(out.get(), 256);
            if (!chunk || chunk->empty()) throw std::runtime_error("the fake update feed printed no address");
            line += *chunk;
        }
        url_ = line.substr(0, line.find('\n'));
    }

    [[nodiscard]] std::string const& url() const { return url_; }
    [[nodiscard]] fs::path authority() const { return root_ / "pki/ca.pem"; }
    // The whole key file is encoded, not just the key inside it.
    [[nodiscard]] std::string public_key() const { return util::base64_encode(read_text(root_ / "keys/feed.pub")); }

    // Points the application at this feed; the context and the updater read these as they start.
    void point_at_me(ScopedEnv& env) const {
        env.set("ZANDREL_UPDATER_ENDPOINT", url_ + "/latest.json");
        env.set("ZANDREL_UPDATER_PUBKEY", public_key());
        env.set("ZANDREL_UPDATER_CA_FILE", authority().string());
    }

    // What /latest.json answers from now on.
    void answer(int status, std::string const& body = {}) const {
        (void)admin("PUT", "/admin/release", util::Json{{"status", status}, {"body", body}});
    }
    // Serves a JSON document with status 200. answer() passes a raw body instead, which also
    // allows other statuses and text that is not JSON.
    void offer(util::Json const& document) const {
        (void)admin("PUT", "/admin/release", util::Json{{"status", 200}, {"document", document}});
    }
    // Packs `folder` (or serves `file`) as an archive, signed; {url, signature}.
    [[nodiscard]] util::Json archive(util::Json const& request) const {
        // The tests name a `folder` to pack or a ready `file`, and the `name` to serve it under.
        // `key` with "other" signs with a different key, and `corrupt` changes the archive after
        // signing.
        return admin("POST", "/admin/archive", request);
    }
    [[nodiscard]] util::Json requests() const { return admin("GET", "/admin/requests", nullptr); }
    [[nodiscard]] std::size_t downloads() const {
        // Counts by address alone, so a download request is counted whatever the feed answered to
        // it.
        std::size_t count = 0;
        for (auto const& request : requests())
            if (request["url"].get<std::string>().starts_with("/downloads/")) ++count;
        return count;
    }

private:
    util::Json admin(std::string const& method, std::string const& path, util::Json const& body) const {
        util::HttpOptions options;
        // The feed's certificate comes from its own authority, so the client has to be given that
        // file to accept the connection.
        options.policy = util::TransportPolicy::https_only;
        options.trusted_authorities = authority();
        // The reply to an archive request already holds the signature, so packing and signing
        // happen within this limit.
        options.total_timeout = std::chrono::minutes(5);
        auto client = util::HttpClient::create(options);
        if (!client) throw std::runtime_error(client.error());
        // A null body is sent as empty text, not as the word null; requests() makes its GET this
        // way.
        util::HttpRequest request{method,
                                  url_ + path,
                                  {{"Content-Type", "application/json"}},
                                  body.is_null() ? std::string() : util::dump_compact(body)};
        auto reply = client->send(request);
        if (!reply || !reply->ok()) throw std::runtime_error("fake update feed: " + path + " failed");
        return *reply->json();
    }

    fs::path root_;
    std::optional<util::Child> child_;  // killed with its group and reaped with the fixture
    std::string url_;
};

}  // namespace update_test
