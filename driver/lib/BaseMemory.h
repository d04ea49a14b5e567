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

// Little-endian reads and writes at any alignment.
UINT16 ReadUnaligned16(const VOID *Buffer);
UINT32 ReadUnaligned32(const VOID *Buffer);
UINT64 ReadUnaligned64(const VOID *Buffer);
VOID WriteUnaligned16(VOID *Buffer, UINT16 Value);
VOID WriteUnaligned32(VOID *Buffer, UINT32 Value);
VOID WriteUnaligned64(VOID *Buffer, UINT64 Value);

// Big-endian reads and writes at any alignment (TPM 1.2 command blocks).
UINT16 ReadBigEndian16(const VOID *Buffer);
UINT32 ReadBigEndian32(const VOID *Buffer);
VOID WriteBigEndian16(VOID *Buffer, UINT16 Value);
VOID WriteBigEndian32(VOID *Buffer, UINT32 Value);
