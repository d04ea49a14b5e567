// Platform markers around the boot-option refresh and the direct disk boot.
#pragma once

#include <uefi/Base.h>

// Installed (any interface) by a platform that wants the stored boot options
// refreshed from the devices present after a remote-media connection.
inline constexpr EFI_GUID BootRefreshEnableProtocolGuid = {0x43B3C11F, 0x2B67, 0x4261, {0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67}};

// Event group signalled once before the direct fixed-disk boot starts
// listed options when a fixed disk was among them.
inline constexpr EFI_GUID FixedDiskBootEventGroupGuid = {0x6BDDAA89, 0x7C19, 0x4332, {0x97, 0x94, 0xAD, 0xE1, 0x57, 0xC5, 0x6E, 0xCC}};

// The whole optional data of a boot option the refresh created from an
// enumerated device.
inline constexpr EFI_GUID AutoCreatedOptionGuid = {0x8108AC4E, 0x9F11, 0x4D59, {0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2}};
