#pragma once
// Pictures of what the firmware showed: a screen snapshot drawn as a PNG
// picture, the framebuffer with the text console's cells on top in their
// colours, in GNU Unifont (8 x 16 glyphs; 16 x 16 for wide characters such as
// CJK, which take two cells and move the rest of their row along), one cell
// 8 x 19 pixels as a UEFI graphics console lays them out, the text area
// centred on the screen.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/console/ScreenSnapshot.h"

namespace qx::host {

// An RGB picture, 3 bytes a pixel, row by row.
struct ScreenImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

inline constexpr uint32_t kGlyphCellWidth = 8;
inline constexpr uint32_t kGlyphCellHeight = 19;

// Where the font is read from: QXBDS_UNIFONT (a .hex file) when set, else the
// Debian unifont package's file.
std::filesystem::path unifontPath();

// Draws the snapshot. Text cells that hold a blank on black leave the
// framebuffer showing through; a character the font lacks is drawn as a box.
// Throws std::runtime_error when the font cannot be read.
ScreenImage drawScreen(const ScreenSnapshot& snapshot);

// Writes the picture as a PNG file; false with `error` set when it cannot.
bool writePng(const ScreenImage& image, const std::filesystem::path& path, std::string& error);

}  // namespace qx::host
