// Windows BMP images (the boot logo) converted to the graphics output's blit
// format. The file is outside input that anyone with access to the flash
// may replace: every field is checked before a pixel is read, and every
// product in 32 bits for overflow.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The headers of a BMP file: BITMAPFILEHEADER (14 bytes) and
// BITMAPINFOHEADER (40 bytes), with the palette behind them.
inline constexpr UINTN BmpHeadersSize = 54;
inline constexpr UINTN BmpPaletteEntrySize = 4;

// Converts the BmpSize bytes of Bmp (uncompressed, 1, 4, 8, 24 or 32 bits
// per pixel, rows bottom-up) into Width x Height blit pixels, top row first.
// With *Blt NULL a buffer is allocated (caller frees with FreePool) and
// *BltSize set to its size; otherwise *Blt is the caller's buffer of *BltSize
// bytes.
//  - EFI_INVALID_PARAMETER: a NULL argument;
//  - EFI_UNSUPPORTED: not a BMP this reads, a field out of range, sizes that
//    do not add up or a product that overflows 32 bits; nothing allocated;
//  - EFI_BUFFER_TOO_SMALL: the caller's buffer is short; *BltSize is set to
//    the size needed;
//  - EFI_OUT_OF_RESOURCES: no pool for the buffer.
BDS_NODISCARD EFI_STATUS ConvertBmpToBlt(const VOID *Bmp, UINTN BmpSize, VOID **Blt, UINTN *BltSize, UINTN *Height,
                                         UINTN *Width);
