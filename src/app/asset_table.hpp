#pragma once

#include "app/perfect_hash.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace app {

// One embedded file: its key ("/" + path inside the front-end folder) and its
// Brotli-compressed bytes.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

// Content-security hashes of single pages, under a perfect hash of their own.
struct PageHashTable {
    PerfectHash lookup;
    std::span<const PageHashes> entries;
};

// The embedded web interface as generated at build time. `entries` sit in the
// slots that `lookup` assigns, so a key is found by one hash and one compare.
struct AssetTable {
    std::span<const AssetEntry> entries;
    PerfectHash lookup;
    std::span<const std::string_view> global_hashes;
    PageHashTable page_hashes;
};

// The table generated from ui/dist, in the executable's constant data.
[[nodiscard]] AssetTable const& embedded_asset_table();

}  // namespace app
