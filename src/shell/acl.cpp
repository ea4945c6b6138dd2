#include "shell/acl.hpp"

namespace shell {
namespace {

bool covers(Grant const& grant, std::string_view window_label, std::string_view webview_label, Origin const& origin) {
    if (grant.context.kind != origin.kind) return false;
    if (origin.kind == Origin::Kind::remote &&
        !(grant.context.remote_url && grant.context.remote_url->matches(origin.url)))
        return false;
    for (auto const& pattern : grant.webviews)
        if (pattern.matches(webview_label)) return true;
    for (auto const& pattern : grant.windows)
        if (pattern.matches(window_label)) return true;
    return false;
}

}  // namespace

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

Result<Admission> Authority::admit(std::string_view command, std::string_view window_label,
                                   std::string_view webview_label, Origin const& origin) const {
    std::vector<Grant const*> access;
    if (!refused.contains(command)) {
        if (auto found = granted.find(command); found != granted.end())
            for (auto const& grant : found->second)
                if (covers(grant, window_label, webview_label, origin)) access.push_back(&grant);
    }

    if (command.starts_with("plugin:")) {
        if (access.empty()) return std::unexpected(refusal_text(command));
        return Admission{Admission::Kind::platform, std::move(access)};
    }
    if (origin.kind == Origin::Kind::local && !own_permissions) return Admission{Admission::Kind::own, {}};
    if (access.empty()) return std::unexpected(refusal_text(command));
    return Admission{Admission::Kind::own, std::move(access)};
}

Scope Authority::scope_for(std::string_view extension, std::vector<Grant const*> const& grants) const {
    Scope scope;
    for (auto const* grant : grants) {
        if (!grant->scope_key) continue;
        if (auto found = command_scopes.find(*grant->scope_key); found != command_scopes.end()) {
            scope.allow.insert(scope.allow.end(), found->second.allow.begin(), found->second.allow.end());
            scope.deny.insert(scope.deny.end(), found->second.deny.begin(), found->second.deny.end());
        }
    }
    if (auto found = extension_scopes.find(extension); found != extension_scopes.end()) {
        scope.allow.insert(scope.allow.end(), found->second.allow.begin(), found->second.allow.end());
        scope.deny.insert(scope.deny.end(), found->second.deny.begin(), found->second.deny.end());
    }
    return scope;
}

}  // namespace shell
