// SMBIOS structure header and the records this system reads, as the SMBIOS
// reference specification lays them out (byte-packed), with the entry-point
// table GUIDs of the UEFI configuration table.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gEfiSmbiosTableGuid = {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiSmbios3TableGuid = {0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};

typedef UINT8 SMBIOS_TYPE;
typedef UINT16 SMBIOS_HANDLE;

inline constexpr SMBIOS_TYPE SMBIOS_TYPE_BIOS_INFORMATION = 0;
inline constexpr SMBIOS_TYPE SMBIOS_TYPE_SYSTEM_INFORMATION = 1;
inline constexpr SMBIOS_TYPE SMBIOS_TYPE_END_OF_TABLE = 127;

// Every record: this header (Length is the formatted area, header
// included), then the string set, ended by two NUL bytes.
#pragma pack(push, 1)
struct SMBIOS_STRUCTURE {
  SMBIOS_TYPE Type;
  UINT8 Length;
  SMBIOS_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_STRUCTURE) == 4, "SMBIOS_STRUCTURE layout");
static_assert(offsetof(SMBIOS_STRUCTURE, Handle) == 2, "SMBIOS_STRUCTURE layout");

// Type 1, System Information (SMBIOS 2.4 and later).
#pragma pack(push, 1)
struct SMBIOS_TABLE_TYPE1 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Manufacturer;  // string numbers
  UINT8 ProductName;
  UINT8 Version;
  UINT8 SerialNumber;
  EFI_GUID Uuid;
  UINT8 WakeUpType;
  UINT8 SKUNumber;
  UINT8 Family;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_TYPE1) == 27, "SMBIOS_TABLE_TYPE1 layout");
static_assert(offsetof(SMBIOS_TABLE_TYPE1, Uuid) == 8, "SMBIOS_TABLE_TYPE1 layout");
static_assert(offsetof(SMBIOS_TABLE_TYPE1, WakeUpType) == 0x18, "SMBIOS_TABLE_TYPE1 layout");

// Values of SMBIOS_TABLE_TYPE1.WakeUpType.
inline constexpr UINT8 SystemWakeupTypeReserved = 0;
inline constexpr UINT8 SystemWakeupTypeOther = 1;
inline constexpr UINT8 SystemWakeupTypeUnknown = 2;
inline constexpr UINT8 SystemWakeupTypeApmTimer = 3;
inline constexpr UINT8 SystemWakeupTypeModemRing = 4;
inline constexpr UINT8 SystemWakeupTypeLanRemote = 5;
inline constexpr UINT8 SystemWakeupTypePowerSwitch = 6;
inline constexpr UINT8 SystemWakeupTypePciPme = 7;
inline constexpr UINT8 SystemWakeupTypeAcPowerRestored = 8;
