// The launch parameter of firmware applications: two launch codes reach the
// application as the code followed by SmmHandoffData.
#pragma once

#include <uefi/Uefi.h>

inline constexpr UINT16 LaunchCodeStartupMenu = 0x00F0;
inline constexpr UINT16 LaunchCodeFactoryRecovery = 0x0F11;

// When LoadedImage's load options are exactly a two-byte LaunchCodeStartupMenu
// or LaunchCodeFactoryRecovery, copies the code and SmmHandoffData into
// LaunchParameterBuffer and points the load options at it (34 bytes). Any
// other load options (and a NULL LoadedImage) are left as they are.
VOID SetLaunchParameter(EFI_LOADED_IMAGE_PROTOCOL *LoadedImage);
