#include "e2e/offline_services.hpp"

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace e2e {
namespace {

std::filesystem::path const source_dir = ZANDREL_SOURCE_DIR;
std::atomic<int> folders{0};

}  // namespace

std::filesystem::path node_program() {
    auto own = source_dir / ".tools/node/bin/node";
    if (std::filesystem::exists(own)) return own;
    return "/usr/bin/node";
}

std::filesystem::path offline_launcher() {
    return source_dir / "tools/offline.mjs";
}

OfflineServices::OfflineServices(Desktop& desktop, std::filesystem::path data) : data_(std::move(data)) {
    int number = ++folders;
    if (data_.empty()) data_ = desktop.root() / ("offline-" + std::to_string(number));
    log_ = desktop.root() / ("offline-" + std::to_string(number) + ".log");
    // Descriptor 3 is the report pipe: one line of JSON once every stand-in listens. The
    // first start packs the Node archive, which takes a while on a busy machine.
    launcher_ = ChildProcess::start(
        node_program().string(),
        {offline_launcher().string(), "--services-only", "--data", data_.string(), "--report-fd", "3"},
        desktop.environment(), 3, log_.string());
    auto line = launcher_.read_report(std::chrono::minutes(3));
    if (!line) throw std::runtime_error("the offline launcher reported no stand-ins; see " + log_.string());
    auto report = Json::parse(*line);
    for (auto const& [name, value] : report["env"].items()) settings_[name] = value.get<std::string>();
    // A test's desktop gets no browser: addresses other than the sign-in pages are only noted.
    settings_.erase("FAKE_OPENER_ELSE");
    for (auto const& [name, value] : report["urls"].items()) urls_[name] = value.get<std::string>();
}

std::string const& OfflineServices::url(std::string const& service) const {
    auto found = urls_.find(service);
    if (found == urls_.end()) throw std::invalid_argument("no offline stand-in named " + service);
    return found->second;
}

std::filesystem::path OfflineServices::app_data() const {
    return std::filesystem::path(settings_.at("XDG_DATA_HOME")) / "app.zandrel.desktop";
}

std::filesystem::path OfflineServices::hold_builds() const {
    auto hold = data_ / "builds-may-finish";
    for (auto agent : {"claude", "codex"}) {
        auto file = data_ / "agents" / (std::string(agent) + ".json");
        Json config = Json::parse(std::ifstream(file));
        config["buildHold"] = hold.string();
        std::ofstream(file) << config.dump(2);
    }
    return hold;
}

}  // namespace e2e
