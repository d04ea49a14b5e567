// Screen pictures: the text cells drawn in their colours in the console
// font over the framebuffer, wide characters across two cells, and a PNG
// file that reads back as the same picture.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <filesystem>

#include "host/console/ScreenPicture.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host {
namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb at(const ScreenImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

ScreenSnapshot textScreen(std::u16string text, uint8_t attribute) {
  ScreenSnapshot shot;
  shot.columns = static_cast<uint32_t>(text.size());
  shot.rows = 1;
  shot.characters.assign(text.begin(), text.end());
  shot.attributes.assign(text.size(), attribute);
  return shot;
}

// The pixels of a cell that the colour covers.
size_t countIn(const ScreenImage& image, uint32_t x0, uint32_t width, const Rgb& colour) {
  size_t count = 0;
  for (uint32_t y = 0; y < kGlyphCellHeight; ++y) {
    for (uint32_t x = x0; x < x0 + width; ++x) count += at(image, x, y) == colour;
  }
  return count;
}

TEST(ScreenPictureTest, CellsAreDrawnInTheirColours) {
  // White on blue: an "A" has both colours, a blank only the background.
  const ScreenImage image = drawScreen(textScreen(u"A ", 0x1F));
  ASSERT_EQ(image.width, 2 * kGlyphCellWidth);
  ASSERT_EQ(image.height, kGlyphCellHeight);
  const Rgb blue{0x00, 0x00, 0xAA}, white{0xFF, 0xFF, 0xFF};
  EXPECT_GT(countIn(image, 0, 8, white), 10u);
  EXPECT_GT(countIn(image, 0, 8, blue), 60u);
  EXPECT_EQ(countIn(image, 8, 8, blue), 8u * kGlyphCellHeight);
}

TEST(ScreenPictureTest, WideCharactersSpanTwoCellsAndTheFramebufferShowsThroughBlanks) {
  ScreenSnapshot shot = textScreen(u"\u4E2D  ", 0x07);
  shot.width = 64;
  shot.height = 40;
  // A red framebuffer.
  for (uint32_t i = 0; i < shot.width * shot.height; ++i) shot.pixels.insert(shot.pixels.end(), {0, 0, 0xFF, 0});
  const ScreenImage image = drawScreen(shot);
  ASSERT_EQ(image.width, 64u);
  // The text row is centred: 3 cells of 8 x 19 in 64 x 40.
  const uint32_t left = (64 - 24) / 2, top = (40 - 19) / 2;
  const Rgb grey{0xAA, 0xAA, 0xAA}, red{0xFF, 0x00, 0x00};
  size_t inSecondCell = 0;
  for (uint32_t y = top; y < top + kGlyphCellHeight; ++y) {
    for (uint32_t x = left + 8; x < left + 16; ++x) inSecondCell += at(image, x, y) == grey;
  }
  EXPECT_GT(inSecondCell, 5u) << "the CJK glyph reaches into the next cell";
  EXPECT_EQ(at(image, left + 20, top + 5), red) << "the blank on black lets the framebuffer through";
  EXPECT_EQ(at(image, 0, 0), red);
}

TEST(ScreenPictureTest, ThePngReadsBackAsThePicture) {
  test::ScratchFolder folder("qxbds-screen-picture");
  const ScreenImage image = drawScreen(textScreen(u"QX", 0x4E));
  std::string error;
  const std::filesystem::path path = folder.path() / "screen.png";
  ASSERT_TRUE(writePng(image, path, error)) << error;

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, image.width);
  EXPECT_EQ(read.height, image.height);
  EXPECT_EQ(pixels, image.rgb);

  EXPECT_FALSE(writePng(image, folder.path() / "missing" / "screen.png", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace qx::host
