// NUL-terminated strings: UCS-2 (CHAR16) unless the name says Ascii. Routines
// that may be handed outside data take a maximum length and never read past it.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Number of characters before the NUL. NULL counts as the empty string.
UINTN StrLen(const CHAR16 *String);

// Size in bytes including the NUL (2 x (StrLen + 1)); 0 for NULL.
UINTN StrSize(const CHAR16 *String);

// Number of characters before the NUL, reading at most MaxLength characters:
// MaxLength when no NUL occurs among them, 0 for NULL.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength);

// Size in bytes including the NUL when a NUL occurs within the first
// MaxLength characters; 0 when it does not, or for NULL.
UINTN StrnSizeS(const CHAR16 *String, UINTN MaxLength);

// Compares two strings character by character. Returns 0 when equal,
// otherwise the difference of the first characters that differ (A minus B).
// NULL counts as the empty string.
INTN StrCmp(const CHAR16 *A, const CHAR16 *B);

// As StrCmp, looking at no more than Length characters of either string.
INTN StrnCmp(const CHAR16 *A, const CHAR16 *B, UINTN Length);

// Copies Source with its NUL into Destination, which holds DestMax characters.
// EFI_INVALID_PARAMETER when a pointer is NULL or DestMax is 0;
// EFI_BUFFER_TOO_SMALL (Destination unchanged) when Source does not fit.
BDS_NODISCARD EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);

// Appends Source to the string in Destination, which holds DestMax characters.
// EFI_INVALID_PARAMETER when a pointer is NULL, DestMax is 0 or Destination
// holds no NUL within DestMax; EFI_BUFFER_TOO_SMALL (Destination unchanged)
// when the result does not fit.
BDS_NODISCARD EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);

// The first occurrence of SearchString inside String, or NULL when there is
// none or either is NULL. An empty SearchString matches at String.
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);

// Returns a new copy of String with its NUL, or NULL when String is NULL or
// the pool is exhausted. Caller frees with FreePool.
CHAR16 *AllocateCopyString(const CHAR16 *String);

// ASCII counterparts of StrLen, StrSize, StrnLenS and StrCmp.
UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxLength);
INTN AsciiStrCmp(const CHAR8 *A, const CHAR8 *B);
