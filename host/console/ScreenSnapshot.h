#pragma once
// What a screen showed at one moment: the text console's cells with their
// attributes and, when the console has a graphics output, its framebuffer
// (the logo and whatever else was blitted).

#include <cstdint>
#include <vector>

namespace qx::host {

struct ScreenSnapshot {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<char16_t> characters;  // row by row
  std::vector<uint8_t> attributes;   // foreground in bits 0-3, background in bits 4-6
  // The framebuffer, 0 x 0 without graphics: blue, green, red, reserved bytes.
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace qx::host
