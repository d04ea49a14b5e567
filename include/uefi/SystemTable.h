// The system table handed to every image, and the configuration table.
#pragma once

#include <uefi/Base.h>
#include <uefi/BootServices.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextOut.h>
#include <uefi/RuntimeServices.h>
#include <uefi/TableHeader.h>

// Stored little-endian, so the low byte 0x49 comes first in memory and the eight bytes read as the
// text on the right.
inline constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ull;  // "IBI SYST"

// The major version sits in the high 16 bits and the minor in the low 16, so 2.100 is 0x00020064.
// Minors count in hundredths below 2.100: 2.3 is 30 and 2.31 is 31. Plain integer comparison
// therefore orders the revisions, with 100 above 90.
inline constexpr UINT32 EFI_2_100_SYSTEM_TABLE_REVISION = (2u << 16) | 100u;
inline constexpr UINT32 EFI_2_90_SYSTEM_TABLE_REVISION = (2u << 16) | 90u;
inline constexpr UINT32 EFI_2_80_SYSTEM_TABLE_REVISION = (2u << 16) | 80u;
inline constexpr UINT32 EFI_2_70_SYSTEM_TABLE_REVISION = (2u << 16) | 70u;
inline constexpr UINT32 EFI_2_60_SYSTEM_TABLE_REVISION = (2u << 16) | 60u;
inline constexpr UINT32 EFI_2_50_SYSTEM_TABLE_REVISION = (2u << 16) | 50u;
inline constexpr UINT32 EFI_2_40_SYSTEM_TABLE_REVISION = (2u << 16) | 40u;
inline constexpr UINT32 EFI_2_31_SYSTEM_TABLE_REVISION = (2u << 16) | 31u;
inline constexpr UINT32 EFI_2_30_SYSTEM_TABLE_REVISION = (2u << 16) | 30u;
inline constexpr UINT32 EFI_2_20_SYSTEM_TABLE_REVISION = (2u << 16) | 20u;
inline constexpr UINT32 EFI_2_10_SYSTEM_TABLE_REVISION = (2u << 16) | 10u;
inline constexpr UINT32 EFI_2_00_SYSTEM_TABLE_REVISION = (2u << 16) | 0u;
inline constexpr UINT32 EFI_1_10_SYSTEM_TABLE_REVISION = (1u << 16) | 10u;
inline constexpr UINT32 EFI_1_02_SYSTEM_TABLE_REVISION = (1u << 16) | 2u;
inline constexpr UINT32 EFI_SYSTEM_TABLE_REVISION = EFI_2_100_SYSTEM_TABLE_REVISION;
inline constexpr UINT32 EFI_SPECIFICATION_VERSION = EFI_SYSTEM_TABLE_REVISION;

// One GUID-to-pointer pair. The GUID decides what VendorTable points at, so compare VendorGuid
// before casting the pointer.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID* VendorTable;
};
// A 16-byte GUID and an 8-byte pointer. The size is also the stride of the firmware's array, so a
// wrong one would misread each entry after the first.
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE layout");
static_assert(offsetof(EFI_CONFIGURATION_TABLE, VendorTable) == 16, "EFI_CONFIGURATION_TABLE layout");

// The firmware fills this in, so field order and widths are a binary contract and must not change.
struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  // Four bytes of padding follow, because the next handle needs 8-byte alignment: 0x20 + 4 + 4 =
  // 0x28.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;
  // Element count of the ConfigurationTable array. Installing a table can change both, so read
  // them together.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
// The 0x18-byte header and twelve 8-byte slots make 0x18 + 0x60 = 0x78, which holds for 64-bit
// pointers only.
static_assert(sizeof(EFI_SYSTEM_TABLE) == 0x78, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, FirmwareVendor) == 0x18, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, FirmwareRevision) == 0x20, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConsoleInHandle) == 0x28, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 0x40, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, StdErr) == 0x50, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 0x70, "EFI_SYSTEM_TABLE layout");

// Entry point of every image.
typedef EFI_STATUS(EFIAPI* EFI_IMAGE_ENTRY_POINT)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable);
