/*
 * Implements the length, compare, copy and search routines for NUL-terminated strings. Two
 * templates, BoundedLength and CompareStrings, do the scanning for both CHAR16 and CHAR8; the
 * named routines choose the limit and turn character counts into byte sizes.
 */
#include "driver/lib/BaseString.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"

template <typename CHAR_TYPE>
static UINTN BoundedLength(const CHAR_TYPE *String, UINTN MaxLength) {
  if (String == NULL) {
    return 0;
  }
  UINTN Length = 0;
  // The limit is tested first, so the character at MaxLength is never read.
  while (Length < MaxLength && String[Length] != 0) {
    Length++;
  }
  return Length;
}

template <typename CHAR_TYPE>
static INTN CompareStrings(const CHAR_TYPE *A, const CHAR_TYPE *B, UINTN Length) {
  // A NULL argument is replaced by this lone NUL. The loop ends at index 0 in that case, on a
  // difference or on the shared NUL, so nothing beyond it is read.
  static const CHAR_TYPE Empty = 0;
  const CHAR_TYPE *Left = A != NULL ? A : &Empty;
  const CHAR_TYPE *Right = B != NULL ? B : &Empty;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return static_cast<INTN>(Left[Index]) - static_cast<INTN>(Right[Index]);
    }
    // The characters are equal here, so a NUL on the left means both strings end together.
    if (Left[Index] == 0) {
      break;
    }
  }
  return 0;
}

// The largest UINTN, so in practice only the NUL ends the scan.
static constexpr UINTN Unbounded = ~static_cast<UINTN>(0);

UINTN StrLen(const CHAR16 *String) { return BoundedLength(String, Unbounded); }

UINTN StrSize(const CHAR16 *String) { return String == NULL ? 0 : (StrLen(String) + 1) * sizeof(CHAR16); }

UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength) { return BoundedLength(String, MaxLength); }

UINTN StrnSizeS(const CHAR16 *String, UINTN MaxLength) {
  UINTN Length = BoundedLength(String, MaxLength);
  // Reaching MaxLength means no NUL was found. "AB" gives 0 with MaxLength 2, but (2 + 1) * 2 = 6
  // with MaxLength 3.
  if (String == NULL || Length == MaxLength) {
    return 0;
  }
  return (Length + 1) * sizeof(CHAR16);
}

INTN StrCmp(const CHAR16 *A, const CHAR16 *B) { return CompareStrings(A, B, Unbounded); }

INTN StrnCmp(const CHAR16 *A, const CHAR16 *B, UINTN Length) { return CompareStrings(A, B, Length); }

EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == NULL || Source == NULL || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = StrnLenS(Source, DestMax);
  // The NUL needs a place too: "ABC" is refused with DestMax 3, and copied as 8 bytes with DestMax
  // 4.
  if (Length == DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Destination, Source, (Length + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == NULL || Source == NULL || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Used = StrnLenS(Destination, DestMax);
  if (Used == DestMax) {
    return EFI_INVALID_PARAMETER;
  }
  // The copy starts on the old NUL and overwrites it. With "AB" in a 6-character buffer, 4 places
  // remain, enough for 3 characters and the new NUL.
  return StrCpyS(Destination + Used, DestMax - Used, Source);
}

CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) {
  if (String == NULL || SearchString == NULL) {
    return NULL;
  }
  UINTN SearchLength = StrLen(SearchString);
  for (const CHAR16 *Candidate = String;; Candidate++) {
    // Comparing before the end test lets an empty SearchString match even an empty String. StrnCmp
    // stops at the NUL of Candidate, so a search string longer than the remaining text causes no
    // read past the end.
    if (StrnCmp(Candidate, SearchString, SearchLength) == 0) {
      return const_cast<CHAR16 *>(Candidate);
    }
    if (*Candidate == 0) {
      return NULL;
    }
  }
}

CHAR16 *AllocateCopyString(const CHAR16 *String) {
  if (String == NULL) {
    return NULL;
  }
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(String), String));
}

UINTN AsciiStrLen(const CHAR8 *String) { return BoundedLength(String, Unbounded); }

UINTN AsciiStrSize(const CHAR8 *String) { return String == NULL ? 0 : AsciiStrLen(String) + 1; }

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxLength) { return BoundedLength(String, MaxLength); }

INTN AsciiStrCmp(const CHAR8 *A, const CHAR8 *B) { return CompareStrings(A, B, Unbounded); }
