#pragma once

// The stand-in identity provider (tests/fakes/fake-identity-provider.mjs) run as
// a real child process on 127.0.0.1, and environment changes undone at the end.

#include "util/http.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace auth_test {

inline std::filesystem::path source_dir() {
    return ZANDREL_SOURCE_DIR;
}

// The project's own Node.js when it is installed, else the system's.
inline std::filesystem::path node_program() {
    auto own = source_dir() / ".tools/node/bin/node";
    if (std::filesystem::exists(own)) return own;
    return "/usr/bin/node";
}

inline std::filesystem::path fake_opener() {
    return source_dir() / "tests/fakes/fake-opener.mjs";
}

// Sets variables for the test's lifetime and puts the earlier values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto const& [name, value] : values) set(name, value);
    }
    ~ScopedEnv() {
        for (auto const& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

    // Nothing unsets the variable.
    void set(std::string const& name, std::optional<std::string> const& value) {
        if (!saved_.contains(name)) {
            char const* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class FakeIdentityProvider {
public:
    static constexpr char client_id[] = "test-client-id";

    FakeIdentityProvider() {
        util::SpawnOptions options;
        options.program = node_program();
        options.args = {(source_dir() / "tests/fakes/fake-identity-provider.mjs").string()};
        options.folder = source_dir();
        options.environment = util::environment_snapshot();
        options.standard_output = util::Stdio::pipe;
        auto child = util::spawn(options);
        if (!child) throw std::runtime_error("fake identity provider: " + child.error());
        child_.emplace(std::move(*child));
        util::LineReader lines(child_->take_stdout());
        auto first = lines.next();
        if (!first || !*first || !(*first)->starts_with("http://127.0.0.1:"))
            throw std::runtime_error("the fake identity provider printed no address");
        url_ = **first;
    }

    [[nodiscard]] std::string const& url() const { return url_; }

    // Merges `changes` into the stand-in's behaviour.
    void configure(util::Json const& changes) const { (void)admin_post("/admin/config", changes); }
    void revoke_refresh_tokens() const { (void)admin_post("/admin/revoke", util::Json::object()); }
    // A token reply as after a sign-in; its refresh token is live at the stand-in.
    [[nodiscard]] util::Json issue() const { return admin_post("/admin/issue", util::Json::object()); }

    [[nodiscard]] util::Json stats() const {
        auto client = util::HttpClient::create();
        auto reply = client->get_json(url_ + "/admin/stats");
        if (!reply || !reply->ok()) throw std::runtime_error("fake identity provider: no stats");
        return *reply->json();
    }

    // The variables that point the sign-in at this stand-in.
    void point_at_me(ScopedEnv& env) const {
        env.set("CLERK_FRONTEND_API", url_);
        env.set("CLERK_OAUTH_CLIENT_ID", client_id);
    }

private:
    util::Json admin_post(std::string const& path, util::Json const& body) const {
        auto client = util::HttpClient::create();
        auto reply = client->post_json(url_ + path, body);
        if (!reply || !reply->ok()) throw std::runtime_error("fake identity provider: " + path + " failed");
        return *reply->json();
    }

    std::optional<util::Child> child_;  // killed and reaped with the fixture
    std::string url_;
};

}  // namespace auth_test
