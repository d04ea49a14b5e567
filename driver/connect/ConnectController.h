// Connecting controllers: all of them, those along a device path, the USB
// host controllers, and the platform-mode test that decides how much is
// connected.
#pragma once

#include <uefi/Uefi.h>

// Connects every controller of the system, recursively.
VOID ConnectAllControllers(VOID);

// Connects the controllers along DevicePath; *MatchingHandle (when given)
// receives the handle of the deepest node reached.
EFI_STATUS ConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle,
                             BOOLEAN Recursive);

// Connects every USB host controller; EFI_NOT_STARTED when deferred USB
// connection holds and Force is FALSE.
EFI_STATUS ConnectUsbHostControllers(BOOLEAN Force);

// TRUE when the platform mode flag is set (then only the platform's own
// devices are connected).
BOOLEAN IsPlatformModeFlagSet(VOID);
