/*
 * Drives a display through its graphics output protocol and reads the framebuffer memory back to
 * see what each call did. The fixture offers two tiny modes, 8x6 and 16x12, and starts in the
 * first on a black screen. Drawing goes through blt and checking through at, which follows the
 * current mode, so the same coordinates reach other memory after SetMode. Framebuffer and mode
 * information both come from a pool that must outlive the display.
 */
#include "host/devices/display/GraphicsOutput.h"

#include <gtest/gtest.h>

#include "host/core/Pool.h"

namespace qx::host {
namespace {

// The initialisers run blue, green, red, reserved, so 0xFF in third place is red.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kRed{0, 0, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlue{0xFF, 0, 0, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlack{};

// The pixel type lies in the global namespace and this operator does not, so gtest's EXPECT_EQ
// would not find it. The tests therefore compare inside EXPECT_TRUE and ASSERT_TRUE.
bool operator==(EFI_GRAPHICS_OUTPUT_BLT_PIXEL a, EFI_GRAPHICS_OUTPUT_BLT_PIXEL b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Reserved == b.Reserved;
}

class GraphicsOutputTest : public ::testing::Test {
 protected:
  // Passes the protocol as its own first argument. A delta of 0 means buffer rows exactly as wide
  // as the rectangle.
  EFI_STATUS blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sx, UINTN sy,
                 UINTN dx, UINTN dy, UINTN width, UINTN height, UINTN delta = 0) {
    return gop_->Blt(gop_, buffer, operation, sx, sy, dx, dy, width, height, delta);
  }
  // There is no range check: x and y must lie within the current mode. In the 8-pixel mode (2, 1)
  // is pixel 1 * 8 + 2 = 10.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL at(uint32_t x, uint32_t y) {
    auto* frame = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(gop_->Mode->FrameBufferBase);
    return frame[size_t{y} * gop_->Mode->Info->PixelsPerScanLine + x];
  }

  // The order matters: output_ draws its memory from pool_, and gop_ is taken from output_.
  // Destruction runs backwards, so the display goes before the pool.
  Pool pool_;
  GraphicsOutput output_{{{8, 6}, {16, 12}}, [this]() -> Pool& { return pool_; }};
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop_ = output_.protocol();
};

TEST_F(GraphicsOutputTest, ModesAreQueriedAndSetWithTheirFramebuffer) {
  EXPECT_EQ(gop_->Mode->MaxMode, 2u);
  EXPECT_EQ(gop_->Mode->Mode, 0u);
  EXPECT_EQ(gop_->Mode->Info->HorizontalResolution, 8u);
  // Four bytes a pixel, so 192 bytes in this mode.
  EXPECT_EQ(gop_->Mode->FrameBufferSize, 8u * 6 * 4);

  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  // Mode 1 can be asked about while mode 0 is set; the query does not switch.
  ASSERT_EQ(gop_->QueryMode(gop_, 1, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
  EXPECT_EQ(info->HorizontalResolution, 16u);
  EXPECT_EQ(info->VerticalResolution, 12u);
  EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
  EXPECT_EQ(info->PixelsPerScanLine, 16u);
  EXPECT_EQ(pool_.free(info), EFI_SUCCESS) << "the caller owns the information";
  // Modes count from 0, so 2 is the first number out of range. QueryMode calls it an invalid
  // parameter, SetMode below calls it unsupported.
  EXPECT_EQ(gop_->QueryMode(gop_, 2, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop_->QueryMode(gop_, 0, nullptr, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop_->QueryMode(gop_, 0, &size, nullptr), EFI_INVALID_PARAMETER);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = kRed;
  ASSERT_EQ(blt(&red, EfiBltVideoFill, 0, 0, 0, 0, 8, 6), EFI_SUCCESS);
  const auto base = gop_->Mode->FrameBufferBase;
  ASSERT_EQ(gop_->SetMode(gop_, 1), EFI_SUCCESS);
  EXPECT_EQ(gop_->Mode->Mode, 1u);
  EXPECT_EQ(gop_->Mode->Info->HorizontalResolution, 16u);
  EXPECT_EQ(gop_->Mode->FrameBufferSize, 16u * 12 * 4);
  // The larger mode uses the same base address; only the size grows, from 192 to 768 bytes.
  EXPECT_EQ(gop_->Mode->FrameBufferBase, base);
  EXPECT_TRUE(at(0, 0) == kBlack) << "setting a mode clears the screen";
  // Paints the whole large screen, then goes through the small mode and back. The small mode
  // covers just 192 of the 768 bytes, so red would survive if a mode change cleared no more than
  // that.
  ASSERT_EQ(blt(&red, EfiBltVideoFill, 0, 0, 0, 0, 16, 12), EFI_SUCCESS);
  ASSERT_EQ(gop_->SetMode(gop_, 0), EFI_SUCCESS);
  ASSERT_EQ(gop_->SetMode(gop_, 1), EFI_SUCCESS);
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 16; ++x) ASSERT_TRUE(at(x, y) == kBlack) << "at " << x << "," << y;
  }
  EXPECT_EQ(gop_->SetMode(gop_, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(gop_->Mode->Mode, 1u);
}

// A new framebuffer is cleared only where its pages may hold pixels: this
// one lies where an earlier display of the same machine drew.
TEST(GraphicsOutputFrameBuffer, ADisplayMadeWhereAnotherDrewStartsBlack) {
  Pool pool;
  EFI_PHYSICAL_ADDRESS drawnAt = 0;
  {
    // The inner scope ends this display, which gives its pages back to the pool for the next one.
    GraphicsOutput earlier({{16, 12}}, [&pool]() -> Pool& { return pool; });
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = kRed;
    ASSERT_EQ(earlier.protocol()->Blt(earlier.protocol(), &red, EfiBltVideoFill, 0, 0, 0, 0, 16, 12, 0), EFI_SUCCESS);
    drawnAt = earlier.mode().FrameBufferBase;
  }
  GraphicsOutput display({{16, 12}}, [&pool]() -> Pool& { return pool; });
  // Without the same address the loop below would prove nothing about old pixels.
  ASSERT_EQ(display.mode().FrameBufferBase, drawnAt);
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 16; ++x) ASSERT_TRUE(display.pixel(x, y) == kBlack) << "at " << x << "," << y;
  }
}

TEST_F(GraphicsOutputTest, TheFourOperationsMovePixels) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = kRed;
  ASSERT_EQ(blt(&red, EfiBltVideoFill, 99, 99, 2, 1, 3, 2), EFI_SUCCESS);  // a fill ignores the source
  // The fill covers columns 2 to 4 and rows 1 to 2; the black pixels checked next lie just outside
  // it.
  EXPECT_TRUE(at(2, 1) == kRed && at(4, 2) == kRed);
  EXPECT_TRUE(at(1, 1) == kBlack && at(5, 1) == kBlack && at(2, 3) == kBlack);

  // Video to buffer into a wider buffer (Delta in bytes), at an offset in it.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(5 * 3, kBlue);
  ASSERT_EQ(blt(buffer.data(), EfiBltVideoToBltBuffer, 1, 1, 1, 1, 3, 2, 5 * 4), EFI_SUCCESS);
  // Here the destination is a place in the buffer: screen (1, 1) lands at index 6 and screen (3,
  // 2) at index 13. Entries outside the 3x2 rectangle stay blue.
  EXPECT_TRUE(buffer[1 * 5 + 1] == kBlack);
  EXPECT_TRUE(buffer[1 * 5 + 2] == kRed);
  EXPECT_TRUE(buffer[2 * 5 + 3] == kRed);
  EXPECT_TRUE(buffer[0] == kBlue && buffer[1 * 5 + 4] == kBlue);

  // Buffer to video, from the buffer's offset.
  ASSERT_EQ(blt(buffer.data(), EfiBltBufferToVideo, 4, 0, 0, 4, 1, 2, 5 * 4), EFI_SUCCESS);
  // The source was buffer column 4, rows 0 and 1, which the read before had left blue.
  EXPECT_TRUE(at(0, 4) == kBlue && at(0, 5) == kBlue && at(1, 4) == kBlack);

  // Video to video with overlapping rectangles copies as if through a buffer.
  ASSERT_EQ(blt(nullptr, EfiBltVideoToVideo, 2, 1, 3, 2, 3, 2), EFI_SUCCESS);
  // Source columns 2 to 4, rows 1 to 2 and destination columns 3 to 5, rows 2 to 3 share (3, 2)
  // and (4, 2). No buffer takes part, so null is accepted.
  EXPECT_TRUE(at(3, 2) == kRed && at(5, 3) == kRed);
  EXPECT_TRUE(at(2, 1) == kRed) << "the source outside the destination stays";
}

TEST_F(GraphicsOutputTest, BadBltsAreRefusedAndChangeNothing) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = kRed;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(64, kBlue);
  struct Case {
    const char* what;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer;
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation;
    UINTN sx, sy, dx, dy, width, height, delta;
  };
  // On the 8x6 screen 6 + 3 passes the right edge and 5 + 2 the bottom. The wrapping width gives 1
  // + UINTN(-1) = 0, which a check of the plain sum would let through. A Delta of 12 is three
  // pixels a row, too few for two pixels from column 2, and 6 is no multiple of four.
  const Case cases[] = {
      {"unknown operation", &red, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0},
      {"no width", &red, EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0},
      {"no height", &red, EfiBltVideoFill, 0, 0, 0, 0, 1, 0, 0},
      {"fill without a colour", nullptr, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0},
      {"fill past the right edge", &red, EfiBltVideoFill, 0, 0, 6, 0, 3, 1, 0},
      {"fill past the bottom", &red, EfiBltVideoFill, 0, 0, 0, 5, 1, 2, 0},
      {"fill whose size wraps", &red, EfiBltVideoFill, 0, 0, 1, 0, UINTN(-1), 1, 0},
      {"read past the screen", buffer.data(), EfiBltVideoToBltBuffer, 7, 0, 0, 0, 2, 1, 0},
      {"write past the screen", buffer.data(), EfiBltBufferToVideo, 0, 0, 0, 6, 1, 1, 0},
      {"write from beyond a row of Delta", buffer.data(), EfiBltBufferToVideo, 2, 0, 0, 0, 2, 1, 12},
      {"a Delta that is no whole pixel", buffer.data(), EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 6},
      {"copy from past the screen", nullptr, EfiBltVideoToVideo, 0, 5, 0, 0, 1, 2, 0},
      {"copy to past the screen", nullptr, EfiBltVideoToVideo, 0, 0, 8, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blt(c.buffer, c.operation, c.sx, c.sy, c.dx, c.dy, c.width, c.height, c.delta), EFI_INVALID_PARAMETER)
        << c.what;
  }
  // One pass after all cases is enough: a red fill or a blue write that got through would still
  // show.
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 8; ++x) ASSERT_TRUE(at(x, y) == kBlack) << x << "," << y;
  }
  // Called directly, because blt always passes a valid protocol.
  EXPECT_EQ(gop_->Blt(nullptr, &red, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qx::host
