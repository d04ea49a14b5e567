// The maker's platform services booting an option calls: preparation of a
// network boot, and the boot-mode switch applied around an image started
// from a BitLocker-encrypted disk. Only the members named are called.
#pragma once

#include <stddef.h>

#include <uefi/Uefi.h>
#include "driver/settings/PlatformVariables.h"

inline constexpr EFI_GUID NetworkBootPrepareProtocolGuid = {
    0xD712FB9D, 0x82CC, 0x446A, {0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42}};
inline constexpr EFI_GUID BootModeSwitchProtocolGuid = {
    0x1759F9A6, 0x8B86, 0x42FB, {0xBC, 0xBF, 0xEA, 0x98, 0x71, 0xBF, 0xAE, 0x49}};

// Member 0: prepares a network boot; the result is ignored.
struct NETWORK_BOOT_PREPARE_PROTOCOL {
  EFI_STATUS(EFIAPI *Prepare)(VOID);
};
static_assert(offsetof(NETWORK_BOOT_PREPARE_PROTOCOL, Prepare) == 0, "NETWORK_BOOT_PREPARE_PROTOCOL layout");

// Member 0 reads the current mode; member 1 sets one (its result ignored).
struct BOOT_MODE_SWITCH_PROTOCOL {
  EFI_STATUS(EFIAPI *GetMode)(UINT32 *Mode);
  EFI_STATUS(EFIAPI *SetMode)(UINT32 *Mode);
};
static_assert(offsetof(BOOT_MODE_SWITCH_PROTOCOL, GetMode) == 0, "BOOT_MODE_SWITCH_PROTOCOL layout");
static_assert(offsetof(BOOT_MODE_SWITCH_PROTOCOL, SetMode) == 8, "BOOT_MODE_SWITCH_PROTOCOL layout");

// The mode set while an image from a BitLocker disk runs.
inline constexpr UINT32 BitLockerBootMode = 2;

// Factory namespace of FactoryConfigFlags; its byte 0x13 asks for the mode
// switch.
inline constexpr UINTN FactoryConfigModeSwitchOffset = 0x13;
