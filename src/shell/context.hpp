#pragma once

#include "shell/acl.hpp"
#include "shell/assets.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

enum class TitleBarStyle { visible, overlay };

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    // Extension settings by extension name, e.g. "updater" -> {endpoints, pubkey}.
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

// A 32 x 32 straight-alpha RGBA picture borrowed from the executable.
struct Icon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};

// The one record the framework is built from: it creates the windows, serves
// the assets, answers identity questions and admits commands from it.
struct Context {
    Config config;
    std::unique_ptr<Assets> assets;
    Icon default_window_icon;
    PackageInfo package;
    Authority authority;
};

}  // namespace shell
