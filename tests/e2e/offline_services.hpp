#pragma once

// The offline mode's stand-ins for an end-to-end test, started through the same
// launcher as `./x run --offline` (tools/offline.mjs --services-only): every
// outside service on 127.0.0.1, a tool download root the installers accept, and
// the environment that points the application at all of it. Ended with the object.

#include "e2e/child_process.hpp"
#include "e2e/desktop.hpp"
#include "e2e/webdriver.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace e2e {

class OfflineServices {
public:
    // `data` is the offline data folder (the application's home and data folder,
    // the tool downloads); by default a fresh one under the desktop's root.
    explicit OfflineServices(Desktop& desktop, std::filesystem::path data = {});
    OfflineServices(OfflineServices const&) = delete;
    OfflineServices& operator=(OfflineServices const&) = delete;

    // What the application is started with, over the desktop's environment: HOME and
    // the XDG folders inside the data folder, every outside address, the opener.
    [[nodiscard]] Environment const& settings() const { return settings_; }
    // A stand-in's base address: "identity", "osm", "places", "websites", "models",
    // "cloud", "releases" (the tool downloads) or "updates" (https).
    [[nodiscard]] std::string const& url(std::string const& service) const;
    [[nodiscard]] std::filesystem::path const& data() const { return data_; }
    // The application data folder the application uses with these settings.
    [[nodiscard]] std::filesystem::path app_data() const;
    // Makes the stand-in builders wait for the file it returns before they write a
    // site, so that a build can be watched, stopped or left running at will.
    [[nodiscard]] std::filesystem::path hold_builds() const;
    // The launcher's own output, for failure messages.
    [[nodiscard]] std::filesystem::path const& log() const { return log_; }

private:
    std::filesystem::path data_;
    std::filesystem::path log_;
    ChildProcess launcher_;
    Environment settings_;
    std::map<std::string, std::string> urls_;
};

// The project's own Node.js when it is installed, else the system's.
[[nodiscard]] std::filesystem::path node_program();

// The offline launcher, tools/offline.mjs in the source tree.
[[nodiscard]] std::filesystem::path offline_launcher();

}  // namespace e2e
