#include "driver/platform/BmpImage.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

// Byte offsets of the header fields read.
static constexpr UINTN BmpFileSizeOffset = 2;
static constexpr UINTN BmpPixelOffsetOffset = 10;
static constexpr UINTN BmpInfoSizeOffset = 14;
static constexpr UINTN BmpWidthOffset = 18;
static constexpr UINTN BmpHeightOffset = 22;
static constexpr UINTN BmpBitsPerPixelOffset = 28;
static constexpr UINTN BmpCompressionOffset = 30;
static constexpr UINT32 BmpInfoHeaderSize = 40;

// What the headers say, once every field has been checked.
struct BMP_LAYOUT {
  UINT32 Width;
  UINT32 Height;
  UINT32 BitsPerPixel;
  UINT32 PixelOffset;
  UINT32 RowSize;
  UINT32 PaletteEntries;
  UINT32 BltSize;
};

static UINT32 PaletteEntriesFor(UINT32 BitsPerPixel) {
  switch (BitsPerPixel) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

static BOOLEAN IsSupportedDepth(UINT32 BitsPerPixel) {
  return BitsPerPixel == 1 || BitsPerPixel == 4 || BitsPerPixel == 8 || BitsPerPixel == 24 || BitsPerPixel == 32;
}

BDS_NODISCARD static EFI_STATUS ReadBmpLayout(const UINT8 *Bmp, UINTN BmpSize, BMP_LAYOUT *Layout) {
  if (BmpSize < BmpHeadersSize || BmpSize > 0xFFFFFFFF || Bmp[0] != 'B' || Bmp[1] != 'M') {
    return EFI_UNSUPPORTED;
  }
  UINT32 FileSize = ReadUnaligned32(Bmp + BmpFileSizeOffset);
  Layout->PixelOffset = ReadUnaligned32(Bmp + BmpPixelOffsetOffset);
  Layout->Width = ReadUnaligned32(Bmp + BmpWidthOffset);
  Layout->Height = ReadUnaligned32(Bmp + BmpHeightOffset);
  Layout->BitsPerPixel = ReadUnaligned16(Bmp + BmpBitsPerPixelOffset);
  if (FileSize != BmpSize || Layout->PixelOffset < BmpHeadersSize || Layout->PixelOffset > FileSize ||
      ReadUnaligned32(Bmp + BmpInfoSizeOffset) != BmpInfoHeaderSize || Layout->Width == 0 || Layout->Height == 0 ||
      !IsSupportedDepth(Layout->BitsPerPixel) || ReadUnaligned32(Bmp + BmpCompressionOffset) != 0) {
    return EFI_UNSUPPORTED;
  }
  // The palette must lie between the headers and the pixels, also when the
  // pixels start right behind the headers: otherwise palette reads would run
  // into the pixel data or past the end of the file.
  Layout->PaletteEntries = PaletteEntriesFor(Layout->BitsPerPixel);
  if (Layout->PixelOffset - BmpHeadersSize < Layout->PaletteEntries * BmpPaletteEntrySize) {
    return EFI_UNSUPPORTED;
  }
  UINT32 RowBits = 0;
  UINT32 DataSize = 0;
  UINT32 Pixels = 0;
  if (EFI_ERROR(MultiplyUint32(Layout->Width, Layout->BitsPerPixel, &RowBits)) || RowBits > 0xFFFFFFFF - 31) {
    return EFI_UNSUPPORTED;
  }
  Layout->RowSize = ((RowBits + 31) / 32) * 4;
  if (EFI_ERROR(MultiplyUint32(Layout->RowSize, Layout->Height, &DataSize)) ||
      FileSize - Layout->PixelOffset != DataSize || EFI_ERROR(MultiplyUint32(Layout->Width, Layout->Height, &Pixels)) ||
      EFI_ERROR(MultiplyUint32(Pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &Layout->BltSize))) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// A blit pixel is blue, green, red and a reserved byte, as a BMP's 24- and
// 32-bit pixels and its palette entries start: three bytes of colour as a
// little-endian UINT32, reserved cleared.
static constexpr UINT32 BmpColourMask = 0x00FFFFFF;
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4 &&
              __builtin_offsetof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL, Blue) == 0 &&
              __builtin_offsetof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL, Red) == 2);

static inline VOID SetPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT32 Colour) {
  WriteUnaligned32(Pixel, Colour & BmpColourMask);
}

// The row converters below read only the stored row and, for the indexed
// depths, the palette: ReadBmpLayout has proven that every row lies inside
// the file and that the palette holds an entry for every index of the depth.
static inline UINT32 PaletteColour(const UINT8 *Palette, UINT32 Index) {
  return ReadUnaligned32(Palette + Index * BmpPaletteEntrySize);
}

static VOID ConvertRow1(const UINT8 *Row, UINT32 Width, const UINT8 *Palette, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  for (UINT32 X = 0; X < Width; X++) {
    SetPixel(&Out[X], PaletteColour(Palette, (Row[X / 8] >> (7 - X % 8)) & 0x1));
  }
}

static VOID ConvertRow4(const UINT8 *Row, UINT32 Width, const UINT8 *Palette, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  for (UINT32 X = 0; X < Width; X++) {
    SetPixel(&Out[X], PaletteColour(Palette, (X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2]) & 0xF));
  }
}

static VOID ConvertRow8(const UINT8 *Row, UINT32 Width, const UINT8 *Palette, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  for (UINT32 X = 0; X < Width; X++) {
    SetPixel(&Out[X], PaletteColour(Palette, Row[X]));
  }
}

static VOID ConvertRow24(const UINT8 *Row, UINT32 Width, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  // Four pixels are twelve bytes, read as a 64- and a 32-bit word and written
  // as two pairs of pixels; no read leaves the row's pixels (a word per pixel
  // would read past the end of the file on the last one).
  constexpr UINT64 LowPixel = BmpColourMask;
  constexpr UINT64 HighPixel = static_cast<UINT64>(BmpColourMask) << 32;
  UINT32 X = 0;
  for (; Width - X >= 4; X += 4, Row += 12) {
    UINT64 Bytes0To7 = ReadUnaligned64(Row);
    UINT64 Bytes8To11 = ReadUnaligned32(Row + 8);
    WriteUnaligned64(&Out[X], (Bytes0To7 & LowPixel) | ((Bytes0To7 << 8) & HighPixel));
    WriteUnaligned64(&Out[X + 2],
                     (((Bytes0To7 >> 48) | (Bytes8To11 << 16)) & LowPixel) | ((Bytes8To11 << 24) & HighPixel));
  }
  for (; X < Width; X++, Row += 3) {
    SetPixel(&Out[X], Row[0] | (static_cast<UINT32>(Row[1]) << 8) | (static_cast<UINT32>(Row[2]) << 16));
  }
}

static VOID ConvertRow32(const UINT8 *Row, UINT32 Width, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  for (UINT32 X = 0; X < Width; X++) {
    SetPixel(&Out[X], ReadUnaligned32(Row + X * 4));
  }
}

// Fills one output row from one stored row. FALSE for a depth it cannot read.
static BOOLEAN ConvertRow(const BMP_LAYOUT *Layout, const UINT8 *Palette, const UINT8 *Row,
                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  switch (Layout->BitsPerPixel) {
    case 1:
      ConvertRow1(Row, Layout->Width, Palette, Out);
      return TRUE;
    case 4:
      ConvertRow4(Row, Layout->Width, Palette, Out);
      return TRUE;
    case 8:
      ConvertRow8(Row, Layout->Width, Palette, Out);
      return TRUE;
    case 24:
      ConvertRow24(Row, Layout->Width, Out);
      return TRUE;
    case 32:
      ConvertRow32(Row, Layout->Width, Out);
      return TRUE;
    default:
      return FALSE;
  }
}

EFI_STATUS ConvertBmpToBlt(const VOID *Bmp, UINTN BmpSize, VOID **Blt, UINTN *BltSize, UINTN *Height, UINTN *Width) {
  if (Bmp == NULL || Blt == NULL || BltSize == NULL || Height == NULL || Width == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Bmp);
  BMP_LAYOUT Layout;
  EFI_STATUS Status = ReadBmpLayout(Bytes, BmpSize, &Layout);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOLEAN Allocated = FALSE;
  if (*Blt == NULL) {
    *Blt = AllocatePool(Layout.BltSize);
    if (*Blt == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Allocated = TRUE;
    *BltSize = Layout.BltSize;
  } else if (*BltSize < Layout.BltSize) {
    *BltSize = Layout.BltSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Height = Layout.Height;
  *Width = Layout.Width;

  const UINT8 *Palette = Bytes + BmpHeadersSize;
  auto *Out = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(*Blt);
  for (UINT32 Stored = 0; Stored < Layout.Height; Stored++) {
    const UINT8 *Row = Bytes + Layout.PixelOffset + static_cast<UINTN>(Stored) * Layout.RowSize;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Line = Out + static_cast<UINTN>(Layout.Height - 1 - Stored) * Layout.Width;
    if (!ConvertRow(&Layout, Palette, Row, Line)) {
      if (Allocated) {
        FreePool(*Blt);
        *Blt = NULL;
      }
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}
