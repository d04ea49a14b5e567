// The platform's boot-logo provider: hands out the logo as a BMP file.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID BootLogoProviderProtocolGuid = {0x6E07FF50, 0xC090, 0x4202, {0x9F, 0x17, 0x0E, 0x6E, 0xE3, 0xE0, 0xC4, 0x29}};

// Member 0, called without an interface pointer: *Image is a new
// boot-services pool buffer of *ImageSize bytes that the caller frees.
typedef EFI_STATUS(EFIAPI* BOOT_LOGO_PROVIDER_GET_IMAGE)(OUT VOID** Image, OUT UINTN* ImageSize);

struct BOOT_LOGO_PROVIDER_PROTOCOL {
  BOOT_LOGO_PROVIDER_GET_IMAGE GetImage;
};
static_assert(sizeof(BOOT_LOGO_PROVIDER_PROTOCOL) == 8, "BOOT_LOGO_PROVIDER_PROTOCOL layout");
