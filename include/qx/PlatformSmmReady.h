// Installed (any interface) once the platform's SMM handlers can answer
// requests; until then the firmware asks them at the end of DXE.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID PlatformSmmReadyProtocolGuid = {0x063DE372, 0xCE7E, 0x476F, {0xB5, 0x5D, 0x30, 0x22, 0x2D, 0x60, 0x66, 0x20}};
