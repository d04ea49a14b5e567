// The four memory routines a compiler calls for struct copies, clears and
// CopyMem/SetMem, for the PE32+ image of the driver, which has no C library
// to take them from. Only that image is built with this file: everywhere
// else the process's C library already provides them.
//
// `rep movsb` and `rep stosb` are what x86-64 firmware uses for these: short
// and fast on every processor that runs UEFI. A copy whose destination
// overlaps the end of its source runs backwards, byte by byte.

#include <uefi/Uefi.h>

extern "C" {

VOID *memcpy(VOID *Destination, const VOID *Source, UINTN Length) {
  VOID *Result = Destination;
  __asm__ volatile("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}

VOID *memmove(VOID *Destination, const VOID *Source, UINTN Length) {
  auto *To = static_cast<volatile UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  if (To <= From || To >= From + Length) {
    return memcpy(Destination, Source, Length);
  }
  while (Length > 0) {
    Length--;
    To[Length] = From[Length];
  }
  return Destination;
}

VOID *memset(VOID *Buffer, int Value, UINTN Length) {
  VOID *Result = Buffer;
  __asm__ volatile("rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(Value) : "memory");
  return Result;
}

int memcmp(const VOID *A, const VOID *B, UINTN Length) {
  const auto *Left = static_cast<const UINT8 *>(A);
  const auto *Right = static_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return Left[Index] - Right[Index];
    }
  }
  return 0;
}
}
