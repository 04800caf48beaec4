#pragma once
#include <array>
#include <cstdint>

namespace velmora {

inline constexpr int kWindowIconSize = 32;

// The default window icon: 32 by 32 RGBA pixels (straight alpha), rows from the top.
// A rounded purple square with a white ring.
extern const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> kDefaultWindowIcon;

}  // namespace velmora
