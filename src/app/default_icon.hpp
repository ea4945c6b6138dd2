#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

inline constexpr int default_icon_size = 32;
inline constexpr std::size_t default_icon_bytes = default_icon_size * default_icon_size * 4;

// The default window icon, also the status-bar icon: 32 x 32 straight-alpha
// RGBA, rows top to bottom, in the executable's constant data. Any thread.
[[nodiscard]] std::span<const std::uint8_t, default_icon_bytes> default_icon_rgba();

}  // namespace app
