// Firmware applications stored in the firmware volume of this driver,
// started by file GUID with their load options, and raw data files read out
// of the firmware volumes.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The firmware menu application (startup menu, setup, boot menu, ...).
inline constexpr EFI_GUID FirmwareMenuAppGuid = {
    0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};
// The diagnostics application.
inline constexpr EFI_GUID DiagnosticsAppGuid = {
    0xAF8898C9, 0x9B92, 0x4556, {0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65}};

// Loads the application FileGuid from this driver's firmware volume and
// starts it; LoadOptions (when not NULL and LoadOptionsSize is not 0) reach it
// as a pool copy. Returns the application's exit status when it ran;
// EFI_INVALID_PARAMETER for a NULL FileGuid; the loaded-image, LoadImage or
// path-building error (EFI_OUT_OF_RESOURCES) when it could not be started.
BDS_NODISCARD EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize);

// LaunchFvApplication of the firmware menu with the two-byte *LaunchCode,
// which codes 0x00F0 and 0x0F11 extend by SmmHandoffData (34 bytes).
// EFI_INVALID_PARAMETER for a NULL LaunchCode.
BDS_NODISCARD EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode);

// The raw section (instance 0) of file FileGuid: from this driver's own
// volume first, then from every other firmware volume in handle order.
// EFI_SUCCESS with *Buffer (pool memory; caller frees with FreePool) and
// *Size; EFI_NOT_FOUND when no volume has it; the error of the volume search
// when that fails; EFI_INVALID_PARAMETER for a NULL argument.
BDS_NODISCARD EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size);
