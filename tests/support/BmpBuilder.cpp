/*
 * Builds the whole image in memory in file order: headers, then palette, then pixel rows. The
 * sizes are worked out first because the headers store them ahead of the data they describe. The
 * caller's function supplies the pixel values, while bmpPaletteColour fills the palette, so a test
 * can compute the colour it expects from the same index.
 */
#include "tests/support/BmpBuilder.h"

#include "tests/support/LittleEndianBytes.h"

namespace qx::test {

BmpPixel bmpPaletteColour(uint32_t index) {
  // The products wrap at 256, while red differs for every index up to 255: index 40 gives blue 24
  // (280 - 256), green 8 (520 - 512) and red 215.
  return {static_cast<uint8_t>(index * 7), static_cast<uint8_t>(index * 13), static_cast<uint8_t>(255 - index)};
}

std::vector<uint8_t> makeBmp(uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                             const std::function<uint32_t(uint32_t x, uint32_t y)>& value) {
  const uint32_t paletteEntries = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 103 / 32 *
  // 4 = 12 bytes, 3 of them padding.
  const uint32_t rowSize = (width * bitsPerPixel + 31) / 32 * 4;
  const uint32_t pixelOffset = 54 + paletteEntries * 4;
  const uint32_t fileSize = pixelOffset + rowSize * height;

  Bytes bmp{'B', 'M'};
  appendLe32(bmp, fileSize);
  appendLe32(bmp, 0);
  appendLe32(bmp, pixelOffset);
  appendLe32(bmp, 40);
  appendLe32(bmp, width);
  appendLe32(bmp, height);
  appendLe16(bmp, 1);
  appendLe16(bmp, bitsPerPixel);
  appendLe32(bmp, 0);  // no compression
  appendLe32(bmp, rowSize * height);
  appendLe32(bmp, 2835);
  appendLe32(bmp, 2835);
  appendLe32(bmp, paletteEntries);
  appendLe32(bmp, 0);
  for (uint32_t index = 0; index < paletteEntries; ++index) {
    const BmpPixel colour = bmpPaletteColour(index);
    bmp.insert(bmp.end(), {colour.blue, colour.green, colour.red, 0x55});  // reserved: readers skip it
  }
  for (uint32_t stored = 0; stored < height; ++stored) {
    const uint32_t y = height - 1 - stored;
    Bytes row(rowSize, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      switch (bitsPerPixel) {
        // The leftmost pixel takes the highest bit: x = 9 lands in byte 1, bit 6.
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? (v & 0xF) << 4 : v & 0xF); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default: {
          const size_t at = static_cast<size_t>(x) * (bitsPerPixel / 8);
          row[at] = static_cast<uint8_t>(v);
          row[at + 1] = static_cast<uint8_t>(v >> 8);
          row[at + 2] = static_cast<uint8_t>(v >> 16);
          if (bitsPerPixel == 32) row[at + 3] = 0xAA;  // skipped by readers
          break;
        }
      }
    }
    bmp.insert(bmp.end(), row.begin(), row.end());
  }
  return bmp;
}

}  // namespace qx::test
