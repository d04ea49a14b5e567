// Common header of the system, boot-services and runtime-services tables.
#pragma once

#include <uefi/Base.h>

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  // Size of the whole table that starts with this header, not of the header alone. CRC32 is
  // computed over that many bytes with the CRC32 field itself taken as zero.
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER layout");
static_assert(offsetof(EFI_TABLE_HEADER, Revision) == 8, "EFI_TABLE_HEADER layout");
static_assert(offsetof(EFI_TABLE_HEADER, HeaderSize) == 12, "EFI_TABLE_HEADER layout");
static_assert(offsetof(EFI_TABLE_HEADER, CRC32) == 16, "EFI_TABLE_HEADER layout");
