// Byte-buffer primitives of the driver, and the endian-explicit accessors used
// for every multi-byte field of outside data (never cast a pointer into a
// buffer to read one).
#pragma once

#include <uefi/Uefi.h>

// Copies Length bytes from Source to Destination; the two may overlap.
// Returns Destination.
VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);

// Fills Length bytes of Buffer with Value. Returns Buffer.
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);

// Fills Length bytes of Buffer with zero. Returns Buffer.
VOID *ZeroMem(VOID *Buffer, UINTN Length);

// Compares Length bytes. Returns 0 when equal (always for Length 0), otherwise
// the difference of the first pair of bytes that differ (A minus B).
INTN CompareMem(const VOID *A, const VOID *B, UINTN Length);

// TRUE when the two GUIDs hold the same 16 bytes.
BOOLEAN CompareGuid(const EFI_GUID *A, const EFI_GUID *B);

// Copies the 16 bytes of Source to Destination. Returns Destination.
EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source);

// Little-endian reads and writes at any alignment. Inline, since they sit in
// the inner loops of every parser: each one is a single unaligned load or
// store on the processors this driver is built for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the accessors below assume a little-endian processor");

template <typename VALUE>
inline VALUE ReadLittleEndian(const VOID *Buffer) {
  VALUE Value;
  __builtin_memcpy(&Value, Buffer, sizeof(Value));
  return Value;
}

template <typename VALUE>
inline VOID WriteLittleEndian(VOID *Buffer, VALUE Value) {
  __builtin_memcpy(Buffer, &Value, sizeof(Value));
}

inline UINT16 ReadUnaligned16(const VOID *Buffer) { return ReadLittleEndian<UINT16>(Buffer); }
inline UINT32 ReadUnaligned32(const VOID *Buffer) { return ReadLittleEndian<UINT32>(Buffer); }
inline UINT64 ReadUnaligned64(const VOID *Buffer) { return ReadLittleEndian<UINT64>(Buffer); }
inline VOID WriteUnaligned16(VOID *Buffer, UINT16 Value) { WriteLittleEndian(Buffer, Value); }
inline VOID WriteUnaligned32(VOID *Buffer, UINT32 Value) { WriteLittleEndian(Buffer, Value); }
inline VOID WriteUnaligned64(VOID *Buffer, UINT64 Value) { WriteLittleEndian(Buffer, Value); }

// Big-endian reads and writes at any alignment (TPM 1.2 command blocks).
UINT16 ReadBigEndian16(const VOID *Buffer);
UINT32 ReadBigEndian32(const VOID *Buffer);
VOID WriteBigEndian16(VOID *Buffer, UINT16 Value);
VOID WriteBigEndian32(VOID *Buffer, UINT32 Value);
