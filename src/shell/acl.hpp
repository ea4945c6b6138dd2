#pragma once

#include "shell/glob.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// Where a request comes from: the application's own pages, or any other page.
struct Origin {
    enum class Kind { local, remote };
    Kind kind = Kind::remote;
    std::string url;

    static Origin local() { return {Kind::local, {}}; }
    static Origin remote(std::string url) { return {Kind::remote, std::move(url)}; }
};

struct PageContext {
    Origin::Kind kind = Origin::Kind::local;
    std::optional<Glob> remote_url;  // only for remote grants
};

struct Grant {
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    PageContext context;
    std::optional<std::uint64_t> scope_key;
};

struct Scope {
    std::vector<nlohmann::ordered_json> allow;
    std::vector<nlohmann::ordered_json> deny;
};

struct Admission {
    enum class Kind { platform, own };
    Kind kind = Kind::own;
    std::vector<Grant const*> grants;  // empty for own commands from local pages
};

// The fixed permission tables the context builds once; read-only afterwards.
struct Authority {
    std::map<std::string, std::vector<Grant>, std::less<>> granted;
    std::map<std::string, std::vector<Grant>, std::less<>> refused;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> extension_scopes;
    bool own_permissions = false;

    // Decides one request before its arguments are read. The failure is the
    // refusal text the page receives.
    [[nodiscard]] Result<Admission> admit(std::string_view command, std::string_view window_label,
                                          std::string_view webview_label, Origin const& origin) const;

    // The allow and deny records that apply to a platform command of `extension`
    // admitted with `grants`: the extension's scope plus any command scopes.
    [[nodiscard]] Scope scope_for(std::string_view extension, std::vector<Grant const*> const& grants) const;
};

[[nodiscard]] std::string refusal_text(std::string_view command);

}  // namespace shell
