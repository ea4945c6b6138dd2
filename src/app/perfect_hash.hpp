#pragma once

// A hash-and-displace perfect hash over a fixed set of text keys. The asset
// generator builds the parameters once at build time; at run time a lookup
// hashes the key once and computes its slot, with nothing built in memory.
// Both sides include this header, so they cannot disagree on the hash.

#include "util/result.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// The parameters of one perfect-hash table: the hash key and one displacement
// pair per bucket. A table of n keys has n slots.
struct PerfectHash {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
};

struct KeyHashes {
    std::uint32_t bucket = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

namespace detail {

constexpr std::uint64_t finalize(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace detail

// Three independent-enough 32-bit values of `text` under `key`: one picks the
// bucket, the other two place the key inside the table.
constexpr KeyHashes hash_key(std::string_view text, std::uint64_t key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ detail::finalize(key);
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    std::uint64_t const a = detail::finalize(h);
    std::uint64_t const b = detail::finalize(h ^ 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

// d1 and d2 stay below 2^32, so the sum cannot wrap.
constexpr std::size_t place(KeyHashes const& hashes, Displacement const& displacement, std::size_t slots) {
    std::uint64_t const spot = static_cast<std::uint64_t>(hashes.f1) * displacement.d1 + hashes.f2 + displacement.d2;
    return static_cast<std::size_t>(spot % slots);
}

// The only slot `text` can occupy in a table of `slots` entries; the caller
// compares the key stored there, since an absent key maps somewhere too.
constexpr std::optional<std::size_t> perfect_hash_slot(PerfectHash const& table, std::size_t slots,
                                                       std::string_view text) {
    if (slots == 0 || table.displacements.empty()) return std::nullopt;
    KeyHashes const hashes = hash_key(text, table.key);
    return place(hashes, table.displacements[hashes.bucket % table.displacements.size()], slots);
}

// What the generator emits: the parameters and, for each input key, its slot.
struct PerfectHashLayout {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slots;
};

// Buckets of about five keys keep the displacement search short; tables of up
// to five keys need a single displacement pair.
inline constexpr std::size_t keys_per_bucket = 5;

// Builds a minimal perfect hash over distinct `keys` and checks the result by
// looking every key up again, so a layout that is not perfect is never returned.
[[nodiscard]] inline Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys,
                                                                  std::uint64_t attempts = 100000) {
    std::size_t const n = keys.size();
    if (n == 0) return PerfectHashLayout{};
    if (n > 0xffffffffULL) return std::unexpected("too many keys for a perfect hash: " + std::to_string(n));
    {
        std::vector<std::string_view> sorted(keys.begin(), keys.end());
        std::sort(sorted.begin(), sorted.end());
        if (auto twin = std::adjacent_find(sorted.begin(), sorted.end()); twin != sorted.end())
            return std::unexpected("duplicate key in perfect hash: " + std::string(*twin));
    }
    std::size_t const bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;

    for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
        std::uint64_t const key = detail::finalize(attempt + 1);
        std::vector<KeyHashes> hashes(n);
        std::vector<std::vector<std::size_t>> buckets(bucket_count);
        for (std::size_t i = 0; i < n; ++i) {
            hashes[i] = hash_key(keys[i], key);
            buckets[hashes[i].bucket % bucket_count].push_back(i);
        }
        // Fullest buckets first, while most slots are free; ties by bucket
        // number so the result depends on the keys alone.
        std::vector<std::size_t> order(bucket_count);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

        std::vector<Displacement> displacements(bucket_count);
        std::vector<bool> taken(n, false);
        std::vector<std::size_t> slots(n);
        bool placed_all = true;
        for (std::size_t bucket : order) {
            auto const& members = buckets[bucket];
            if (members.empty()) continue;
            bool placed = false;
            std::vector<std::size_t> trial(members.size());
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    bool fits = true;
                    for (std::size_t m = 0; m < members.size() && fits; ++m) {
                        trial[m] = place(hashes[members[m]], {d1, d2}, n);
                        if (taken[trial[m]]) fits = false;
                        for (std::size_t earlier = 0; earlier < m && fits; ++earlier)
                            if (trial[earlier] == trial[m]) fits = false;
                    }
                    if (!fits) continue;
                    displacements[bucket] = {d1, d2};
                    for (std::size_t m = 0; m < members.size(); ++m) {
                        taken[trial[m]] = true;
                        slots[members[m]] = trial[m];
                    }
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (!placed_all) continue;

        PerfectHashLayout layout{key, std::move(displacements), std::move(slots)};
        std::vector<bool> seen(n, false);
        PerfectHash const params{layout.key, layout.displacements};
        for (std::size_t i = 0; i < n; ++i) {
            auto const slot = perfect_hash_slot(params, n, keys[i]);
            if (!slot || *slot != layout.slots[i] || seen[*slot])
                return std::unexpected("perfect hash check failed for key " + keys[i]);
            seen[*slot] = true;
        }
        return layout;
    }
    return std::unexpected("no perfect hash found for " + std::to_string(n) + " keys after " +
                           std::to_string(attempts) + " attempts");
}

}  // namespace app
