#include "setup/full_disk_access.hpp"

#include "shell/opener.hpp"
#include "util/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace setup {

std::optional<std::filesystem::path> full_disk_access_probe_path() {
    if (auto configured = util::setting("FDA_PROBE_PATH")) return std::filesystem::path(*configured);
#ifdef __APPLE__
    return std::filesystem::path(util::env_var("HOME").value_or("")) /
           "Library/Application Support/com.apple.TCC/TCC.db";
#else
    return std::nullopt;
#endif
}

bool full_disk_access_granted() {
    auto probe = full_disk_access_probe_path();
    if (!probe) return true;
    int fd = ::open(probe->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool full_disk_access_enforced() {
    if (!full_disk_access_probe_path()) return false;
    // Only this exact spelling turns the gate off; there is no ORV_ form.
    auto disabled = util::env_var("ZANDREL_DISABLE_FDA_GATE");
    return !(disabled && *disabled == "1");
}

Status full_disk_access_gate() {
    if (!full_disk_access_enforced() || full_disk_access_granted()) return {};
    return std::unexpected(std::string(full_disk_access_gate_message));
}

util::Json to_json(FullDiskAccessStatus const& status) {
    util::Json json = util::Json::object();
    json["supported"] = status.supported;
    json["enforced"] = status.enforced;
    json["granted"] = status.granted;
    json["message"] = status.message;
    return json;
}

FullDiskAccessStatus full_disk_access_status() {
    FullDiskAccessStatus status;
    status.enforced = full_disk_access_enforced();
    status.granted = full_disk_access_granted();
    status.message = status.granted
                         ? "Full Disk Access is granted \u2014 builds run without macOS permission interruptions."
                         : "Grant Full Disk Access so website builds are never interrupted by macOS folder-permission "
                           "dialogs. After granting it, restart the app for macOS to apply it.";
    return status;
}

Status open_full_disk_access_settings() {
    auto opened = shell::run_opener("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    if (!opened) return std::unexpected("failed to open System Settings: " + opened.error());
    return {};
}

}  // namespace setup
