// Firmware applications stored in the firmware volume, started by file GUID
// with a launch code.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The firmware menu application.
inline constexpr EFI_GUID FirmwareMenuAppGuid = {0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};

// Loads and starts the application FileGuid of this driver's firmware volume
// with a pool copy of LoadOptions as its load options (none when LoadOptions
// is NULL or LoadOptionsSize 0). Returns the application's exit status when
// it ran; otherwise EFI_INVALID_PARAMETER for a NULL FileGuid, EFI_NOT_FOUND
// when the driver has no volume, EFI_OUT_OF_RESOURCES for the options copy,
// or the LoadImage / HandleProtocol error.
BDS_NODISCARD EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize);

// LaunchFvApplication of the firmware menu with the two-byte *LaunchCode,
// which codes 0x00F0 and 0x0F11 extend by SmmHandoffData.
// EFI_INVALID_PARAMETER for a NULL LaunchCode.
BDS_NODISCARD EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode);

// The raw section (type 0x19) of file FileGuid: from the firmware volume that
// holds this driver first, then from every other volume in handle order.
// EFI_INVALID_PARAMETER for a NULL argument; the search error when no volume
// can be listed; EFI_NOT_FOUND when no volume has it. On success *Buffer is
// pool memory the volume allocated, *Size its size. Caller frees *Buffer
// with FreePool.
BDS_NODISCARD EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size);
