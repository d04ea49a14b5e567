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

static VOID SetFromPalette(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, const UINT8 *Palette, UINT32 Entries, UINT32 Index) {
  // A full palette always covers every index of its depth; the guard keeps
  // a read inside it whatever the depth.
  if (Index >= Entries) {
    Index = 0;
  }
  const UINT8 *Entry = Palette + Index * BmpPaletteEntrySize;
  Pixel->Blue = Entry[0];
  Pixel->Green = Entry[1];
  Pixel->Red = Entry[2];
  Pixel->Reserved = 0;
}

// Fills one output row from one stored row. FALSE for a depth it cannot read.
static BOOLEAN ConvertRow(const BMP_LAYOUT *Layout, const UINT8 *Palette, const UINT8 *Row,
                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  for (UINT32 X = 0; X < Layout->Width; X++) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel = &Out[X];
    switch (Layout->BitsPerPixel) {
      case 1:
        SetFromPalette(Pixel, Palette, Layout->PaletteEntries, (Row[X / 8] >> (7 - X % 8)) & 0x1);
        break;
      case 4:
        SetFromPalette(Pixel, Palette, Layout->PaletteEntries, (X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2]) & 0xF);
        break;
      case 8:
        SetFromPalette(Pixel, Palette, Layout->PaletteEntries, Row[X]);
        break;
      case 24:
        Pixel->Blue = Row[X * 3];
        Pixel->Green = Row[X * 3 + 1];
        Pixel->Red = Row[X * 3 + 2];
        Pixel->Reserved = 0;
        break;
      case 32:
        Pixel->Blue = Row[X * 4];
        Pixel->Green = Row[X * 4 + 1];
        Pixel->Red = Row[X * 4 + 2];
        Pixel->Reserved = 0;
        break;
      default:
        return FALSE;
    }
  }
  return TRUE;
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
