// Connecting controllers: all of them, those along a device path, the USB
// host controllers (all, or towards a USB short-form path), the platform's list of
// boot-critical devices and the first VGA display, and the platform-mode
// test that decides how much USB is connected.
#pragma once

#include <uefi/Uefi.h>

#include <qx/PlatformBdsHooks.h>

#include "driver/lib/BdsCompiler.h"

// One entry of the platform's connect table (hook table offset 0x58), ended
// by an entry whose DevicePath is NULL. Only the low byte of Recursive is read.
struct PLATFORM_CONNECT_ENTRY {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  UINT64 Recursive;
};
static_assert(sizeof(PLATFORM_CONNECT_ENTRY) == 16, "PLATFORM_CONNECT_ENTRY layout");

// Extended CMOS register whose bit 0 is the platform mode flag.
inline constexpr UINT8 CmosPlatformModeRegister = 0x6B;

// Connects every handle recursively, in handle-buffer order, then lets the
// DXE dispatcher load drivers found on the new devices (once, when the DXE
// services table is known). Connection results are ignored.
VOID ConnectAllControllers(VOID);

// Connects the controllers along DevicePath, always searching from its start
// until the whole path is reached. *MatchingHandle (when given) receives the
// handle reached last. A handle found twice in a row means no progress: at
// TPL_APPLICATION the DXE dispatcher runs once more (its error is returned),
// at any other TPL, or without the DXE services table, EFI_NOT_FOUND.
// Returns the LocateDevicePath error, or EFI_SUCCESS once the whole path is
// reached (progress shows in the next search). When the connection that made
// no progress failed to start a driver (EFI_OUT_OF_RESOURCES or
// EFI_DEVICE_ERROR: IsFailedStartStatus), that status is returned instead:
// the device is there, only not usable this time.
// TRUE for the statuses of a connection that found its device but could not
// start it (out of resources, a device error), as opposed to an absent one.
BOOLEAN IsFailedStartStatus(EFI_STATUS Status);

BDS_NODISCARD EFI_STATUS ConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle,
                                           BOOLEAN Recursive);

// Connects every USB host controller non-recursively towards UsbNode, a USB
// class (15) or USB WWID (16) messaging node; EFI_INVALID_PARAMETER for any
// other node. EFI_SUCCESS when at least one connection succeeded, otherwise
// EFI_NOT_FOUND.
BDS_NODISCARD EFI_STATUS ConnectUsbShortFormPath(const EFI_DEVICE_PATH_PROTOCOL *UsbNode);

// Connects every USB host controller recursively and returns the last
// status (the handle search's error when it fails). EFI_NOT_STARTED, with
// nothing connected, when deferred USB connection is set, the platform mode
// flag holds and Force is FALSE.
BDS_NODISCARD EFI_STATUS ConnectUsbHostControllers(BOOLEAN Force);

// Connects the platform's connect list in order (the SATA controller path
// also gets a second, non-recursive connection), then every NVM Express
// controller non-recursively.
VOID ConnectPlatformDevices(VOID);

// Connects the root bridges one by one until a VGA controller appears,
// connects it, adds its graphics output path (or its own path) to "ConOut"
// and returns the status of connecting it recursively. EFI_NOT_FOUND when
// there is no VGA controller or no path for it.
BDS_NODISCARD EFI_STATUS ConnectFirstVideoController(VOID);

// TRUE only when the boot-refresh-enable marker is absent, extended CMOS
// register 0x6B has bit 0 set, and the boot-action query is absent, fails, or
// answers 1.
BOOLEAN IsPlatformModeFlagSet(VOID);
