#include "driver/lib/BaseMemory.h"

// The compiler's memory intrinsics are the one part of a C runtime a
// freestanding firmware image always carries (struct copies and clears need
// them); they move words, not bytes.
VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Destination == Source || Length == 0) {
    return Destination;
  }
  // Overlapping buffers are copied as if through a temporary buffer.
  return __builtin_memmove(Destination, Source, Length);
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
  return __builtin_memset(Buffer, Value, Length);
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

INTN CompareMem(const VOID *A, const VOID *B, UINTN Length) {
  const auto *Left = static_cast<const UINT8 *>(A);
  const auto *Right = static_cast<const UINT8 *>(B);
  UINTN Index = 0;
  // Eight bytes at a time while they match; the bytes of the first word that
  // differs are then compared one by one, so the result is the same.
  for (; Length - Index >= sizeof(UINT64); Index += sizeof(UINT64)) {
    if (ReadUnaligned64(Left + Index) != ReadUnaligned64(Right + Index)) {
      break;
    }
  }
  for (; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return static_cast<INTN>(Left[Index]) - static_cast<INTN>(Right[Index]);
    }
  }
  return 0;
}

BOOLEAN CompareGuid(const EFI_GUID *A, const EFI_GUID *B) {
  const auto *Left = reinterpret_cast<const UINT8 *>(A);
  const auto *Right = reinterpret_cast<const UINT8 *>(B);
  return ReadUnaligned64(Left) == ReadUnaligned64(Right) && ReadUnaligned64(Left + 8) == ReadUnaligned64(Right + 8)
             ? TRUE
             : FALSE;
}

EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source) {
  CopyMem(Destination, Source, sizeof(EFI_GUID));
  return Destination;
}

static UINT64 ReadBig(const VOID *Buffer, UINTN Width) {
  const auto *Bytes = static_cast<const UINT8 *>(Buffer);
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Width; Index++) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

static VOID WriteBig(VOID *Buffer, UINTN Width, UINT64 Value) {
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Width; Index++) {
    Bytes[Width - 1 - Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

UINT16 ReadBigEndian16(const VOID *Buffer) { return static_cast<UINT16>(ReadBig(Buffer, 2)); }
UINT32 ReadBigEndian32(const VOID *Buffer) { return static_cast<UINT32>(ReadBig(Buffer, 4)); }
VOID WriteBigEndian16(VOID *Buffer, UINT16 Value) { WriteBig(Buffer, 2, Value); }
VOID WriteBigEndian32(VOID *Buffer, UINT32 Value) { WriteBig(Buffer, 4, Value); }
