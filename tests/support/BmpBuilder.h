#pragma once
// Windows BMP files for tests, benchmarks and fuzz seeds: a 14-byte file
// header, a 40-byte info header, the palette of the depth and the rows
// bottom-up, each padded to 4 bytes.

#include <cstdint>
#include <functional>
#include <vector>

namespace qx::test {

struct BmpPixel {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  bool operator==(const BmpPixel&) const = default;
};

// The colour of palette entry `index` in the palettes makeBmp writes.
BmpPixel bmpPaletteColour(uint32_t index);

// A BMP of width x height at bitsPerPixel (1, 4, 8, 24 or 32). For the
// paletted depths `value(x, y)` is the palette index of the pixel (y = 0 is
// the top row), for the others it is 0xRRGGBB.
std::vector<uint8_t> makeBmp(uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                             const std::function<uint32_t(uint32_t x, uint32_t y)>& value);

// Byte offsets of the header fields, for tests that break one.
inline constexpr size_t kBmpFileSizeOffset = 2;
inline constexpr size_t kBmpPixelOffsetOffset = 10;
inline constexpr size_t kBmpInfoSizeOffset = 14;
inline constexpr size_t kBmpWidthOffset = 18;
inline constexpr size_t kBmpHeightOffset = 22;
inline constexpr size_t kBmpBitsPerPixelOffset = 28;
inline constexpr size_t kBmpCompressionOffset = 30;

}  // namespace qx::test
