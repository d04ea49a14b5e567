#include "host/console/ScreenPicture.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "host/common/AsciiText.h"

namespace qx::host {

namespace {

constexpr const char* kDebianUnifont = "/usr/share/unifont/unifont.hex";
constexpr uint32_t kGlyphHeight = 16;
// The 16-pixel glyph sits in the 19-pixel cell with this many rows above it.
constexpr uint32_t kGlyphTop = 1;

// A glyph: 16 rows of 8 or 16 pixels, bit 15 (wide) or bit 7 the left one.
struct Glyph {
  uint32_t width = 8;
  std::array<uint16_t, kGlyphHeight> rows{};
};

// The UEFI text colours, by attribute nibble.
constexpr std::array<std::array<uint8_t, 3>, 16> kColours{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// "XXXX:hex" lines of the .hex format: 32 digits for an 8-wide glyph, 64 for
// a 16-wide one. Lines of another shape are skipped.
std::optional<std::pair<char16_t, Glyph>> parseHexLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon != 4) return std::nullopt;
  const std::string bits = line.substr(colon + 1);
  if (bits.size() != 32 && bits.size() != 64) return std::nullopt;
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = hexDigitValue(line[i]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  Glyph glyph;
  glyph.width = bits.size() == 32 ? 8 : 16;
  const size_t digitsPerRow = glyph.width / 4;
  for (uint32_t row = 0; row < kGlyphHeight; ++row) {
    uint16_t value = 0;
    for (size_t i = 0; i < digitsPerRow; ++i) {
      const int digit = hexDigitValue(bits[row * digitsPerRow + i]);
      if (digit < 0) return std::nullopt;
      value = static_cast<uint16_t>(value * 16 + digit);
    }
    glyph.rows[row] = value;
  }
  return std::make_pair(static_cast<char16_t>(code), glyph);
}

// The font of the process, read once (about 57 000 glyphs of plane 0).
const std::unordered_map<char16_t, Glyph>& unifont() {
  static const std::unordered_map<char16_t, Glyph> glyphs = [] {
    std::ifstream file(unifontPath());
    if (!file) throw std::runtime_error("cannot read the console font " + unifontPath().string());
    std::unordered_map<char16_t, Glyph> loaded;
    std::string line;
    while (std::getline(file, line)) {
      if (auto glyph = parseHexLine(line)) loaded.emplace(glyph->first, glyph->second);
    }
    if (loaded.empty()) throw std::runtime_error("no glyphs in the console font " + unifontPath().string());
    return loaded;
  }();
  return glyphs;
}

// A hollow box for characters the font does not have.
Glyph missingGlyph() {
  Glyph box;
  for (uint32_t row = 2; row < 14; ++row) box.rows[row] = row == 2 || row == 13 ? 0x7E : 0x42;
  return box;
}

void fill(ScreenImage& image, uint32_t x, uint32_t y, const std::array<uint8_t, 3>& colour) {
  if (x >= image.width || y >= image.height) return;
  uint8_t* at = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  at[0] = colour[0];
  at[1] = colour[1];
  at[2] = colour[2];
}

}  // namespace

std::filesystem::path unifontPath() {
  const char* configured = std::getenv("QXBDS_UNIFONT");
  return configured != nullptr && *configured != '\0' ? configured : kDebianUnifont;
}

ScreenImage drawScreen(const ScreenSnapshot& snapshot) {
  const uint32_t textWidth = snapshot.columns * kGlyphCellWidth;
  const uint32_t textHeight = snapshot.rows * kGlyphCellHeight;
  ScreenImage image;
  image.width = std::max(snapshot.width, textWidth);
  image.height = std::max(snapshot.height, textHeight);
  image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
  for (uint32_t y = 0; y < snapshot.height; ++y) {
    for (uint32_t x = 0; x < snapshot.width; ++x) {
      const uint8_t* pixel = &snapshot.pixels[(static_cast<size_t>(y) * snapshot.width + x) * 4];
      fill(image, x, y, {pixel[2], pixel[1], pixel[0]});
    }
  }

  const auto& font = unifont();
  static const Glyph missing = missingGlyph();
  const uint32_t left = (image.width - textWidth) / 2;
  const uint32_t top = (image.height - textHeight) / 2;
  for (uint32_t row = 0; row < snapshot.rows; ++row) {
    // A wide glyph takes two cells, as a graphics console lays it out, and
    // moves the rest of its row along.
    uint32_t place = 0;
    for (uint32_t column = 0; column < snapshot.columns; ++column) {
      const size_t cell = static_cast<size_t>(row) * snapshot.columns + column;
      const char16_t c = snapshot.characters[cell];
      const uint8_t attribute = snapshot.attributes[cell];
      const auto found = font.find(c);
      const Glyph& glyph = found != font.end() ? found->second : missing;
      const uint32_t x0 = left + place * kGlyphCellWidth;
      const uint32_t y0 = top + row * kGlyphCellHeight;
      place += glyph.width / kGlyphCellWidth;
      // A blank on black is a cell nothing was drawn in: the framebuffer shows.
      if (c == u' ' && (attribute & 0x70) == 0) continue;
      const auto& foreground = kColours[attribute & 0x0F];
      const auto& background = kColours[(attribute >> 4) & 0x07];
      for (uint32_t y = 0; y < kGlyphCellHeight; ++y) {
        for (uint32_t x = 0; x < glyph.width; ++x) {
          const bool inGlyph = y >= kGlyphTop && y < kGlyphTop + kGlyphHeight;
          const bool set = inGlyph && (glyph.rows[y - kGlyphTop] >> (glyph.width - 1 - x) & 1) != 0;
          fill(image, x0 + x, y0 + y, set ? foreground : background);
        }
      }
    }
  }
  return image;
}

bool writePng(const ScreenImage& image, const std::filesystem::path& path, std::string& error) {
  if (image.width == 0 || image.height == 0) {
    error = "the screen has no pixels";
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = "cannot write " + path.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start a PNG picture";
    return false;
  }
  // libpng reports its errors by longjmp; nothing with a destructor is
  // created between here and the end of the writing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write the PNG picture " + path.string();
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * image.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace qx::host
