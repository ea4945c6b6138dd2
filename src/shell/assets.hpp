#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

using Bytes = std::vector<std::uint8_t>;

// The embedded web interface: a fixed table from key ("/" + path inside the
// front-end folder) to Brotli-compressed bytes. Read-only, so any thread.
class Assets {
public:
    virtual ~Assets() = default;

    // The provider's set-up hook.
    virtual void setup() {}

    // The decoded bytes of the entry, or nothing when the key is absent or its
    // bytes do not decode: a damaged entry never yields a partial file.
    [[nodiscard]] virtual std::optional<Bytes> get(std::string_view key) const = 0;

    // Every key with its stored (still compressed) bytes.
    [[nodiscard]] virtual std::vector<std::pair<std::string_view, std::string_view>> iter() const = 0;

    // The page's own content-security hashes followed by every global one.
    [[nodiscard]] virtual std::vector<std::string> csp_hashes(std::string_view page_key) const = 0;
};

}  // namespace shell
