// The management-engine and flash-descriptor check of the POST notices: warns
// while the engine has not left its manufacturing state, tells how to re-lock
// an open engine or flash, and shuts a production machine down when the
// flash-descriptor override strap is asserted. Stored in the POST-message
// slot of the platform's hook table.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The management-engine interface (bus 0, device 0x16, function 0) and the
// SPI flash controller (bus 0, device 0x1F, function 5) in the platform's
// PCI Express configuration window.
inline constexpr UINT64 MeDeviceIdAddress = 0xF80B0002;
inline constexpr UINT64 MeFirmwareStatusAddress = 0xF80B0040;
inline constexpr UINT64 SpiBar0Address = 0xF80FD010;
inline constexpr UINT32 SpiBarMask = 0xFFFFF000;
inline constexpr UINT64 SpiFlashStatusOffset = 4;
inline constexpr UINT16 SpiDescriptorOverrideNotAsserted = 0x2000;

// The hook. Both arguments are ignored; always EFI_NOT_FOUND, so that a
// caller looping while it succeeds calls it once. On a production machine
// with the override asserted it does not return: the machine shuts down.
BDS_NODISCARD EFI_STATUS EFIAPI ManagementEngineStatusHook(UINTN *Position, CHAR16 **Message);
