// Platform services consulted while bootable devices are enumerated.
#pragma once

#include <uefi/Base.h>
#include <uefi/DevicePath.h>

// Member 0 decides whether a device may become a boot option; only a
// successful call that leaves *Allowed FALSE excludes it.
inline constexpr EFI_GUID BootDeviceFilterProtocolGuid = {0xD37AA5CA, 0x8040, 0x46CC, {0x83, 0xAD, 0x57, 0x98, 0x89, 0x59, 0xCA, 0x6E}};

typedef EFI_STATUS(EFIAPI* BOOT_DEVICE_FILTER_CHECK)(IN EFI_DEVICE_PATH_PROTOCOL* DevicePath, IN OUT BOOLEAN* Allowed);

struct BOOT_DEVICE_FILTER_PROTOCOL {
  BOOT_DEVICE_FILTER_CHECK IsAllowed;
};
static_assert(sizeof(BOOT_DEVICE_FILTER_PROTOCOL) == 8, "BOOT_DEVICE_FILTER_PROTOCOL layout");

// Installed on a device handle by a platform driver: the interface pointer
// is itself the NUL-terminated UCS-2 description of the device.
inline constexpr EFI_GUID BootDescriptionProtocolGuid = {0xD5937F45, 0x40A6, 0x4A0E, {0x88, 0xE3, 0xF6, 0xF2, 0x43, 0x22, 0x83, 0xE6}};
