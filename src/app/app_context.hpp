#pragma once

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "util/result.hpp"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app {

inline constexpr std::string_view product_name = "Zandrel";
// "0.1.31", defined in product_version.cpp alone, so that the tests can link the
// same application as a newer release.
extern std::string_view const product_version;
inline constexpr std::string_view identifier = "app.zandrel.desktop";
inline constexpr std::string_view main_window_label = "main";

// The maker's update feed and the minisign public key (Base64 of its two-line
// text) that every update must be signed with; both can be replaced through
// the settings UPDATER_ENDPOINT and UPDATER_PUBKEY.
inline constexpr std::string_view default_update_endpoint = "https://updates.zandrel.app/latest.json";
extern std::string_view const default_update_pubkey;

// The updater extension's settings as the environment gives them now:
// {"endpoints": [url], "pubkey": text}.
[[nodiscard]] nlohmann::ordered_json updater_settings();

// Builds the application context from the built-in configuration, taking
// ownership of the embedded assets. Fails when a built-in value does not parse
// (the development address, the version, the window label as a pattern) or
// the updater endpoint setting is no https URL. Called once, on the context thread.
[[nodiscard]] Result<shell::Context> build_context(std::unique_ptr<shell::Assets> assets);

}  // namespace app
