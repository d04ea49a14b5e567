// The maker's boot logo: drawn on the graphics console at the start of the
// security stage, and its place handed to EFI_BOOT_LOGO_PROTOCOL so later
// screens can keep it.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Gets the logo from the platform's logo provider or, when the provider
// fails, from the raw file LogoFileGuid of the firmware volumes; converts
// it and draws it centred (or with its middle at 38.2 % of the screen height
// when AlternateLogoSelected is set).
//  - EFI_UNSUPPORTED: no graphics output on the console, neither source has
//    the image, or a logo larger than the screen (nothing is drawn);
//  - EFI_INVALID_PARAMETER: no logo provider, so no image;
//  - a ConvertBmpToBlt error for a malformed image;
//  - EFI_SUCCESS once EFI_BOOT_LOGO_PROTOCOL was told; otherwise the Blt
//    status.
BDS_NODISCARD EFI_STATUS ShowBootLogo(const EFI_GUID *LogoFileGuid);
