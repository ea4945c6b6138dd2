#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// The demo preview's route table, shared with the preview server's threads.
struct DemoRoutes {
    std::mutex mutex;
    std::map<std::string, std::string> folders;  // demo slug -> static folder
};

// The demo preview's managed state.
struct DemoServerState {
    std::shared_ptr<DemoRoutes> routes = std::make_shared<DemoRoutes>();

    std::mutex base_url_mutex;
    std::optional<std::string> base_url;
};

}  // namespace app
