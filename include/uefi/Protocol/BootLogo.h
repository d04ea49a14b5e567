// Boot logo protocol: tells the firmware where the boot logo is on screen,
// or, with a NULL image, that it is no longer shown.
#pragma once

#include <uefi/Base.h>
#include <uefi/Protocol/GraphicsOutput.h>

inline constexpr EFI_GUID gEfiBootLogoProtocolGuid = {0xCDEA2BD3, 0xFC25, 0x4C1C, {0xB9, 0x7C, 0xB3, 0x11, 0x86, 0x06, 0x49, 0x90}};

struct EFI_BOOT_LOGO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SET_BOOT_LOGO)(IN EFI_BOOT_LOGO_PROTOCOL* This,
                                               IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer OPTIONAL,
                                               IN UINTN DestinationX, IN UINTN DestinationY, IN UINTN Width,
                                               IN UINTN Height);

struct EFI_BOOT_LOGO_PROTOCOL {
  EFI_SET_BOOT_LOGO SetBootLogo;
};
static_assert(sizeof(EFI_BOOT_LOGO_PROTOCOL) == 8, "EFI_BOOT_LOGO_PROTOCOL layout");
