// BMP conversion: every depth converts to the right pixels, top row first,
// and malformed headers are refused before anything is allocated.
#include <gtest/gtest.h>

#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"
#include "driver/platform/BmpImage.h"
#include "tests/support/BmpBuilder.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LittleEndianBytes.h"

namespace {

using qx::test::BmpPixel;
using qx::test::makeBmp;

class BmpImageTest : public qx::test::DriverFixture {};

// Overwrites a little-endian header field in place, so 0x11223344 is stored as 44 33 22 11. The
// four bytes must already exist.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(BmpImageTest, EveryDepthConvertsTopRowFirst) {
  // Odd widths leave fill bits in the last byte of each row and fill bytes
  // behind it; widths that are not a multiple of four pixels end rows that
  // are read in blocks of four.
  const uint32_t height = 3;
  // 6 is one block of four and two over, 13 is three blocks and one over. At 24 bits a row of 13
  // takes 39 bytes and one fill byte; at 1 bit it takes two bytes, the last with three unused
  // bits.
  for (uint32_t width : {1u, 6u, 13u}) {
    for (uint16_t bits : {1, 4, 8, 24, 32}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width);
      // The palette size, 2, 16 or 256; 0 marks the depths that store colours directly.
      const uint32_t entries = bits <= 8 ? 1u << bits : 0;
      auto value = [&](uint32_t x, uint32_t y) {
        // A palette index that shifts by three per row, or a colour in which each channel depends
        // on x. For x 1 and y 2 the colour is 0x810203: blue 03, green 02, red 81.
        return entries != 0 ? (x + 3 * y) % entries : (x * 0x010203u + y * 0x400000u) & 0xFFFFFF;
      };
      std::vector<uint8_t> bmp = makeBmp(width, height, bits, value);

      // Null asks the converter to allocate the pixels, which the test then frees itself.
      VOID* Blt = nullptr;
      UINTN BltSize = 0, Height = 0, Width = 0;
      ASSERT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
      EXPECT_EQ(Width, width);
      EXPECT_EQ(Height, height);
      // Output pixels take four bytes whatever the source depth, so 13 by 3 gives 156.
      EXPECT_EQ(BltSize, width * height * 4);
      auto* Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(Blt);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t v = value(x, y);
          const BmpPixel expected = entries != 0 ? qx::test::bmpPaletteColour(v)
                                                 : BmpPixel{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                            static_cast<uint8_t>(v >> 16)};
          // Output rows follow one another without fill and start at the top, although the BMP
          // stores its bottom row first.
          const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& got = Pixels[y * width + x];
          ASSERT_EQ((BmpPixel{got.Blue, got.Green, got.Red}), expected) << "x " << x << " y " << y;
          ASSERT_EQ(got.Reserved, 0);
        }
      }
      FreePool(Blt);
    }
  }
}

TEST_F(BmpImageTest, ThreeByTwoAt24BitsHasTwelveByteRows) {
  std::vector<uint8_t> bmp = makeBmp(3, 2, 24, [](uint32_t, uint32_t) { return 0x112233u; });
  // 54 bytes of headers and two rows: 3 * 3 = 9 bytes each, rounded up to 12, so 54 + 24 = 78.
  ASSERT_EQ(bmp.size(), 78u);
  VOID* Blt = nullptr;
  UINTN BltSize = 0, Height = 0, Width = 0;
  ASSERT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
  FreePool(Blt);
  // One byte more or less no longer adds up.
  bmp.push_back(0);
  // The size field grows with the data, so the refusal must come from the pixel bytes and not from
  // a wrong file size.
  put32(bmp, qx::test::kBmpFileSizeOffset, 79);
  // The old pointer has been freed, and a non-null one would be taken for a caller's buffer.
  Blt = nullptr;
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_UNSUPPORTED);
  EXPECT_EQ(Blt, nullptr);
}

TEST_F(BmpImageTest, MalformedHeadersAreRefusedWithoutAllocating) {
  // 54 bytes of headers, 256 * 4 = 1024 of palette and 16 of pixels, so the pixels start at 1078.
  // Each case spoils a fresh copy in one place.
  const std::vector<uint8_t> good = makeBmp(4, 4, 8, [](uint32_t x, uint32_t) { return x; });
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> breakIt;
  };
  // Some values sit right at an edge. 0xFFFFFFFC is -4 as a signed height, 0x20000000 * 8 bits is
  // 2^32 and wraps to 0 in 32 bits, and 54 + 255 * 4 leaves room for one palette entry too few.
  const Case cases[] = {
      {"signature", [](auto& b) { b[1] = 'A'; }},
      {"file size field", [](auto& b) { put32(b, qx::test::kBmpFileSizeOffset, b.size() + 1); }},
      {"newer header of 124 bytes", [](auto& b) { put32(b, qx::test::kBmpInfoSizeOffset, 124); }},
      {"width 0", [](auto& b) { put32(b, qx::test::kBmpWidthOffset, 0); }},
      {"height 0", [](auto& b) { put32(b, qx::test::kBmpHeightOffset, 0); }},
      {"top-down height", [](auto& b) { put32(b, qx::test::kBmpHeightOffset, 0xFFFFFFFC); }},
      {"width overflowing the row", [](auto& b) { put32(b, qx::test::kBmpWidthOffset, 0x20000000); }},
      {"16 bits per pixel", [](auto& b) { b[qx::test::kBmpBitsPerPixelOffset] = 16; }},
      {"compressed", [](auto& b) { put32(b, qx::test::kBmpCompressionOffset, 1); }},
      {"pixels inside the headers", [](auto& b) { put32(b, qx::test::kBmpPixelOffsetOffset, 50); }},
      {"pixels past the end", [](auto& b) { put32(b, qx::test::kBmpPixelOffsetOffset, b.size() + 4); }},
      {"palette cut short", [](auto& b) { put32(b, qx::test::kBmpPixelOffsetOffset, 54 + 255 * 4); }},
      {"palette overlapping the pixels", [](auto& b) { put32(b, qx::test::kBmpPixelOffsetOffset, 54); }},
      {"shorter than the headers", [](auto& b) { b.resize(53); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bmp = good;
    c.breakIt(bmp);
    const size_t before = poolBuffersInUse();
    VOID* Blt = nullptr;
    UINTN BltSize = 0, Height = 0, Width = 0;
    EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_UNSUPPORTED);
    EXPECT_EQ(Blt, nullptr);
    EXPECT_EQ(poolBuffersInUse(), before);
  }
}

TEST_F(BmpImageTest, OneBitWithRoomForOnePaletteEntryIsRefused) {
  std::vector<uint8_t> bmp = makeBmp(8, 1, 1, [](uint32_t x, uint32_t) { return x & 1; });
  // 58: room for one of the two entries; the pixel row moves down with it.
  bmp.erase(bmp.begin() + 58, bmp.begin() + 62);
  // Both offset and file size are brought into line with the shortened data, from 66 bytes to 62,
  // so the missing palette entry is the one thing left to refuse.
  put32(bmp, qx::test::kBmpPixelOffsetOffset, 58);
  put32(bmp, qx::test::kBmpFileSizeOffset, bmp.size());
  VOID* Blt = nullptr;
  UINTN BltSize = 0, Height = 0, Width = 0;
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_UNSUPPORTED);
}

TEST_F(BmpImageTest, CallerBuffersAndArguments) {
  std::vector<uint8_t> bmp = makeBmp(5, 2, 24, [](uint32_t, uint32_t) { return 0xFFFFFFu; });
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Buffer[10];
  VOID* Blt = Buffer;
  // With a buffer passed in, BltSize is its capacity in bytes. The image needs 5 * 2 * 4 = 40, and
  // 39 is one short.
  UINTN BltSize = sizeof(Buffer) - 1, Height = 0, Width = 0;
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(BltSize, sizeof(Buffer));
  // Works without setting BltSize again, because the refused call left the needed 40 in it.
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
  EXPECT_EQ(Blt, Buffer);
  // The last of the ten pixels, so the conversion reached the end of the buffer.
  EXPECT_EQ(Buffer[9].Red, 0xFF);

  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), nullptr, &BltSize, &Height, &Width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, nullptr, &Height, &Width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, nullptr, &Width), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, nullptr), EFI_INVALID_PARAMETER);
}

TEST(MultiplyUint32Test, OverflowIsReportedAndSaturates) {
  UINT32 Result = 0;
  EXPECT_EQ(MultiplyUint32(0x10000, 0xFFFF, &Result), EFI_SUCCESS);
  EXPECT_EQ(Result, 0xFFFF0000u);
  // The product is 2^32, one more than fits. The result becomes the largest value instead of
  // wrapping to 0, which could pass for a small size.
  EXPECT_EQ(MultiplyUint32(0x10000, 0x10000, &Result), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Result, 0xFFFFFFFFu);
  EXPECT_EQ(MultiplyUint32(1, 1, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
