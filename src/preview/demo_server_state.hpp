#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "util/fd.hpp"

namespace preview {

class PreviewConnections;

// Where one demo is served from: its static folder, and the website output
// folder a link in the folder's own place must resolve inside.
struct DemoRoute {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> output_root;
};

// The demo preview's route table, shared with the preview server's threads.
struct DemoRoutes {
    std::mutex mutex;
    std::map<std::string, DemoRoute> folders;  // by demo slug
};

// A listening socket bound before the server runs, and the address it has.
struct ReservedListener {
    util::Fd socket;
    std::string host;  // "127.0.0.1:<port>"
};

// The demo preview's managed state.
struct DemoServerState {
    std::shared_ptr<DemoRoutes> routes = std::make_shared<DemoRoutes>();

    std::mutex base_url_mutex;
    std::optional<std::string> base_url;  // set once the server runs
    // Taken at start-up, so that the application's pages know the server's
    // address before the server is needed; the server then listens on it.
    std::optional<ReservedListener> reserved;

    // The running server, stopped when the state goes (last, so before anything it uses).
    std::shared_ptr<PreviewConnections> server;
};

}  // namespace preview
