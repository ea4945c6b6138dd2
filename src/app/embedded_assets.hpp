#pragma once

#include "app/asset_table.hpp"
#include "shell/assets.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// The framework's view of an asset table. Each call decodes into a buffer of
// its own and nothing is cached, so any thread may call it without a lock.
class EmbeddedAssets final : public shell::Assets {
public:
    explicit EmbeddedAssets(AssetTable const& table) : table_(&table) {}

    [[nodiscard]] std::optional<shell::Bytes> get(std::string_view key) const override;
    [[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> iter() const override;
    [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view page_key) const override;

private:
    AssetTable const* table_;
};

// The assets generated from ui/dist, as `run` hands them to the context.
[[nodiscard]] std::unique_ptr<shell::Assets> embedded_assets();

// Decodes one complete Brotli stream; truncated, damaged or trailing bytes
// give nothing, never a partial result.
[[nodiscard]] std::optional<shell::Bytes> decode_brotli(std::span<const std::uint8_t> stored);

}  // namespace app
