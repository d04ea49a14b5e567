// Platform initialisation: the hook table filled at load and the platform
// stage of the main sequence.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Fills the platform's hook table and installs the platform's own services;
// run once by the image entry point. Returns the status of its last step.
// Not built: fills nothing and returns EFI_SUCCESS.
BDS_NODISCARD EFI_STATUS FillPlatformBdsHooks(VOID);

// The platform stage of the main sequence (connects the platform's devices,
// settles its consoles, signals end of DXE and SMM ready-to-lock).
// Not built: does nothing.
VOID PlatformInit(VOID);
