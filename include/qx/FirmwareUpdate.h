// The platform's firmware-update services: the firmware version records,
// the update prologue called before they are read, and the update
// application's file and launch codes. Members are called without an
// interface pointer.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID FirmwareVersionProtocolGuid = {0x07EA86B7, 0x80BC, 0x4002, {0x87, 0xBF, 0x82, 0x68, 0x2D, 0xE0, 0xCF, 0x0D}};
inline constexpr EFI_GUID UpdatePrologueProtocolGuid = {0xD89B3F6B, 0xF84B, 0x4F5B, {0x3F, 0x1F, 0x73, 0x5A, 0xAC, 0xBF, 0x93, 0xBD}};
inline constexpr EFI_GUID FirmwareUpdateAppGuid = {0xB1DAC9BD, 0x132E, 0x4F9F, {0xB2, 0xCA, 0x14, 0xFD, 0xC6, 0x5B, 0xD6, 0x61}};
// The SMM record holding the update state (its first UINT32).
inline constexpr EFI_GUID PlatformUpdateRecordGuid = {0x576A3454, 0xA9FB, 0x465F, {0x9E, 0x67, 0xBE, 0x23, 0x82, 0x6D, 0x75, 0xE2}};

// The buffer member 0 of the version service fills: two pointers to version
// records. In a record, the UINT16 major and UINT16 minor version at 0x258
// (8 bytes compared as a whole from there).
inline constexpr UINTN FirmwareVersionBufferSize = 0x490;
inline constexpr UINTN FirmwareVersionBootBlockOffset = 0x60;
inline constexpr UINTN FirmwareVersionSystemOffset = 0x1E0;
inline constexpr UINTN FirmwareVersionRecordVersionOffset = 0x258;
inline constexpr UINTN FirmwareVersionRecordVersionSize = 8;
inline constexpr UINTN FirmwareVersionRecordSize = FirmwareVersionRecordVersionOffset + FirmwareVersionRecordVersionSize;

typedef EFI_STATUS(EFIAPI* FIRMWARE_VERSION_GET)(IN OUT VOID* Buffer);

struct FIRMWARE_VERSION_PROTOCOL {
  FIRMWARE_VERSION_GET GetVersionRecords;  // member 0
};
static_assert(sizeof(FIRMWARE_VERSION_PROTOCOL) == 8, "FIRMWARE_VERSION_PROTOCOL layout");

typedef EFI_STATUS(EFIAPI* UPDATE_PROLOGUE_RUN)(VOID);

struct UPDATE_PROLOGUE_PROTOCOL {
  UPDATE_PROLOGUE_RUN Run;  // member 0
};
static_assert(sizeof(UPDATE_PROLOGUE_PROTOCOL) == 8, "UPDATE_PROLOGUE_PROTOCOL layout");

// The update application's load options: 24 bytes, zero but for byte 0.
inline constexpr UINT32 FirmwareUpdateLoadOptionsSize = 0x18;
