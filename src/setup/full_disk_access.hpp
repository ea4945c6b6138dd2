#pragma once

#include "util/json.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace setup {

// Linux has no Full Disk Access privacy gate. The gate's logic is kept: with the
// setting FDA_PROBE_PATH it probes that file as macOS probes its TCC database.

// The file whose readability shows the grant; nothing where the platform has no gate.
[[nodiscard]] std::optional<std::filesystem::path> full_disk_access_probe_path();

// True when the probe file opens for reading (and always where there is no gate).
[[nodiscard]] bool full_disk_access_granted();
// False where there is no gate, and when ZANDREL_DISABLE_FDA_GATE is exactly "1".
[[nodiscard]] bool full_disk_access_enforced();

inline constexpr std::string_view full_disk_access_gate_message =
    "Zandrel needs Full Disk Access before it can build websites, so macOS never interrupts a build with "
    "folder-permission dialogs. Open Settings \u2192 Website builders, grant Full Disk Access, then restart the app.";

// The gate for a build with an app-owned builder: passes unless enforced and not granted.
[[nodiscard]] Status full_disk_access_gate();

struct FullDiskAccessStatus {
    bool supported = true;
    bool enforced = false;
    bool granted = false;
    std::string message;
};

[[nodiscard]] util::Json to_json(FullDiskAccessStatus const& status);
[[nodiscard]] FullDiskAccessStatus full_disk_access_status();

// Hands the Full Disk Access pane's address to the system opener and waits; fails with
// "failed to open System Settings: " + why (a non-zero exit included).
[[nodiscard]] Status open_full_disk_access_settings();

}  // namespace setup
