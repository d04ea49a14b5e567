// Platform initialisation: the hook table filled at load, and the platform
// stage of the main sequence that connects the root bridges, settles the
// consoles for this boot, registers the hot keys, signals end of DXE and SMM
// ready-to-lock and runs the deferred images.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// One entry of the platform console table (hook table offset 0x50), ended by
// an entry whose DevicePath is NULL. Only the low byte of ConsoleKinds is
// read: bit 0 ConOut, bit 1 ErrOut, bit 2 ConIn.
struct PLATFORM_CONSOLE_ENTRY {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  UINT64 ConsoleKinds;
};
static_assert(sizeof(PLATFORM_CONSOLE_ENTRY) == 16, "PLATFORM_CONSOLE_ENTRY layout");

// The platform's hook table (PlatformBdsHooks), NULL when the platform has
// none; found by PlatformInit.
extern UINT8 *gPlatformBdsHooks;
// QX_DeviceOptions and QX_BootOptions as PlatformInit read them (NULL when
// absent), kept for the rest of the boot.
extern UINT8 *gQxDeviceOptions;
extern UINTN gQxDeviceOptionsSize;
extern UINT8 *gQxBootOptions;
extern UINTN gQxBootOptionsSize;
// Set once every controller has been connected by the platform stages.
extern BOOLEAN gAllControllersConnected;

// Forgets the state of the platform and hot-key stages (a new power-on).
VOID ResetPlatformInit(VOID);

// Fills the platform's hook table with this platform's console and connect
// templates and this driver's hooks, then installs HooksFilledProtocol;
// nothing when that marker is there already. The marker's install status,
// or the lookup error when the platform has no hook table.
BDS_NODISCARD EFI_STATUS FillPlatformBdsHooks(VOID);

// The platform stage of the main sequence. Without QX_DeviceOptions or
// QX_BootOptions it does nothing after reading them.
VOID PlatformInit(VOID);

// Connects every controller when the platform forces it or a system
// management configuration run is in progress; then installs
// ConnectPhaseDoneProtocol.
VOID ConnectAllIfRequired(VOID);
