#include "app/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace app {
namespace {

constexpr std::size_t chunk_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<shell::Bytes> decode_brotli(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) std::abort();

    shell::Bytes decoded;
    decoded.reserve(stored.size());
    std::array<std::uint8_t, chunk_size> output;
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    std::uint8_t const* next_in = stored.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    for (;;) {
        // The stored bytes are fed in slices of one chunk, as a stream would
        // deliver them; running out of input before the end means truncation.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0) {
            if (consumed == stored.size()) return std::nullopt;
            next_in = stored.data() + consumed;
            available_in = std::min(chunk_size, stored.size() - consumed);
            consumed += available_in;
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        decoded.insert(decoded.end(), output.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0 || consumed != stored.size()) return std::nullopt;
            return decoded;
        }
    }
}

std::optional<shell::Bytes> EmbeddedAssets::get(std::string_view key) const {
    auto const slot = perfect_hash_slot(table_->lookup, table_->entries.size(), key);
    if (!slot) return std::nullopt;
    AssetEntry const& entry = table_->entries[*slot];
    if (entry.key != key) return std::nullopt;
    return decode_brotli(entry.stored);
}

std::vector<std::pair<std::string_view, std::string_view>> EmbeddedAssets::iter() const {
    std::vector<std::pair<std::string_view, std::string_view>> all;
    all.reserve(table_->entries.size());
    for (AssetEntry const& entry : table_->entries)
        all.emplace_back(entry.key,
                         std::string_view(reinterpret_cast<char const*>(entry.stored.data()), entry.stored.size()));
    return all;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view page_key) const {
    std::vector<std::string> hashes;
    PageHashTable const& pages = table_->page_hashes;
    if (auto slot = perfect_hash_slot(pages.lookup, pages.entries.size(), page_key);
        slot && pages.entries[*slot].page == page_key)
        hashes.assign(pages.entries[*slot].hashes.begin(), pages.entries[*slot].hashes.end());
    hashes.insert(hashes.end(), table_->global_hashes.begin(), table_->global_hashes.end());
    return hashes;
}

std::unique_ptr<shell::Assets> embedded_assets() {
    return std::make_unique<EmbeddedAssets>(embedded_asset_table());
}

}  // namespace app
