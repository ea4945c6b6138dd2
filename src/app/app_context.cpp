#include "app/app_context.hpp"

#include "app/capability.hpp"
#include "app/default_icon.hpp"
#include "shell/semantic_version.hpp"
#include "util/settings.hpp"
#include "util/url.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace app {

// The maker's release signing key, generated once; the secret half never
// enters this tree.
constexpr std::string_view built_in_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTdFNzdENkVFRENFNTI3QgpSV1I3VXM3dGJuM241eHJBUTNrRHJZTVZZ"
    "R3JMSU5NM3M2cDc3UGZBSU5JSVUzck1qRjlhYmY2cQo=";
std::string_view const default_update_pubkey = built_in_pubkey;

namespace {

constexpr std::string_view dev_address = "http://localhost:1420/";
constexpr std::string_view frontend_dist = "../dist";
constexpr std::string_view bundle_icons[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"};

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    window.label = std::string(main_window_label);
    window.url = "index.html";
    window.title = std::string(product_name);
    window.width = 1280;
    window.height = 860;
    window.min_width = 960;
    window.min_height = 640;
    window.title_bar_style = shell::TitleBarStyle::overlay;
    window.hidden_title = true;
    return window;
}

// The updater speaks https only, to the stand-in feed of the tests as well (they
// trust a test certificate authority through UPDATER_CA_FILE).
Status check_update_endpoint(std::string const& endpoint) {
    auto url = util::Url::parse(endpoint);
    if (!url) return std::unexpected("invalid updater endpoint " + endpoint + ": " + url.error());
    if (!url->is_https()) return std::unexpected("invalid updater endpoint " + endpoint + ": only https is allowed");
    return {};
}

}  // namespace

nlohmann::ordered_json updater_settings() {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["endpoints"] =
        nlohmann::ordered_json::array({util::setting_or("UPDATER_ENDPOINT", default_update_endpoint)});
    settings["pubkey"] = util::setting_or("UPDATER_PUBKEY", default_update_pubkey);
    return settings;
}

Result<shell::Context> build_context(std::unique_ptr<shell::Assets> assets) {
    shell::Config config;
    config.product_name = std::string(product_name);
    config.version = std::string(product_version);
    config.identifier = std::string(identifier);
    config.windows.push_back(main_window());

    auto dev_url = util::Url::parse(dev_address);
    if (!dev_url)
        return std::unexpected("invalid development address " + std::string(dev_address) + ": " + dev_url.error());
    config.dev_url = dev_url->to_string();

    config.frontend_dist = std::string(frontend_dist);
    config.bundle_icons.assign(std::begin(bundle_icons), std::end(bundle_icons));
    auto updater = updater_settings();
    for (auto const& endpoint : updater["endpoints"])
        if (auto checked = check_update_endpoint(endpoint.get<std::string>()); !checked)
            return std::unexpected(checked.error());
    config.plugins["updater"] = std::move(updater);

    auto version = shell::parse_semantic_version(product_version);
    if (!version) return std::unexpected(version.error());
    shell::PackageInfo package{std::string(product_name), std::move(*version), "you", "Zandrel desktop app", "zandrel"};

    auto authority = build_authority();
    if (!authority) return std::unexpected(authority.error());

    shell::Context context{std::move(config), std::move(assets), {}, std::move(package), std::move(*authority)};
    context.default_window_icon = {default_icon_size, default_icon_size, default_icon_rgba()};
    return context;
}

}  // namespace app
