/*
 * Paints the window icon at compile time as RGBA rows: a purple square with rounded corners and a
 * white ring around its centre. For each pixel the drawing loop counts how many of 16 sample
 * points fall in the square and in the ring; the first count gives the alpha, the two together the
 * colour.
 */
#include "context/window_icon.hpp"

namespace velmora {
namespace {

// Drawn at compile time with 4x4 samples per pixel, in units of 1/8 pixel.
constexpr int kUnit = 8;
constexpr int kInset = 1 * kUnit;           // margin around the square
constexpr int kCorner = 7 * kUnit;          // corner radius
constexpr int kRingOuter = 10 * kUnit;      // ring around the centre
constexpr int kRingInner = 13 * kUnit / 2;  // 6.5 px
constexpr std::array<int, 3> kPurple{124, 58, 237};
constexpr std::array<int, 3> kWhite{255, 255, 255};

constexpr int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Clamping gives the nearest point of the area between the corner centres; a point within one
// radius of it is inside, which rounds the corners and leaves the sides straight.
constexpr bool in_square(int x, int y) {
    const int lo = kInset + kCorner, hi = kWindowIconSize * kUnit - kInset - kCorner;
    const int dx = x - clamp(x, lo, hi), dy = y - clamp(y, lo, hi);
    return dx * dx + dy * dy <= kCorner * kCorner;
}

constexpr bool in_ring(int x, int y) {
    const int c = kWindowIconSize * kUnit / 2;
    const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
    return d2 >= kRingInner * kRingInner && d2 <= kRingOuter * kRingOuter;
}

constexpr std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> draw() {
    std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> pixels{};
    for (int row = 0; row < kWindowIconSize; ++row) {
        for (int col = 0; col < kWindowIconSize; ++col) {
            int covered = 0, ring = 0;
            for (int sy = 1; sy < kUnit; sy += 2) {
                for (int sx = 1; sx < kUnit; sx += 2) {
                    const int x = col * kUnit + sx, y = row * kUnit + sy;
                    if (!in_square(x, y)) continue;
                    ++covered;
                    if (in_ring(x, y)) ++ring;
                }
            }
            const std::size_t at = static_cast<std::size_t>(row * kWindowIconSize + col) * 4;
            // Skipping leaves the pixel transparent and avoids a division by zero below.
            if (covered == 0) continue;
            // Averages over the covered samples alone, so edge pixels keep full colour and fade
            // through alpha. With 16 covered and 4 in the ring, red is (124 * 12 + 255 * 4 + 8) /
            // 16 = 157.
            for (int channel = 0; channel < 3; ++channel)
                pixels[at + channel] = static_cast<std::uint8_t>(
                    (kPurple[channel] * (covered - ring) + kWhite[channel] * ring + covered / 2) / covered);
            pixels[at + 3] = static_cast<std::uint8_t>((255 * covered + 8) / 16);
        }
    }
    return pixels;
}

}  // namespace

constexpr std::array<std::uint8_t, kWindowIconSize* kWindowIconSize* 4> kDefaultWindowIcon = draw();

}  // namespace velmora
