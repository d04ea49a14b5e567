// The firmware-update step of the security stage: the platform's update
// state and firmware version records decide whether the maker's update
// application runs (with a launch code saying why) or the version mismatch
// notice is shown.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Launch codes of the update application (byte 0 of its load options).
inline constexpr UINT8 UpdateCodeScheduled = 0x11;      // BiosUpdateCmdSts byte 0 is 1
inline constexpr UINT8 UpdateCodeRecoveryState = 0x12;  // update state 0x68
inline constexpr UINT8 UpdateCodeStatusSix = 0x15;      // BiosUpdateCmdSts is 6
inline constexpr UINT8 UpdateCodeResumeState = 0x18;    // update state 0x6A
inline constexpr UINT8 UpdateCodeRequested = 0x19;      // PlatformUpdateRequested

// Token space of PlatformUpdateRequested (token 1, BOOLEAN).
inline constexpr EFI_GUID PlatformUpdateTokenSpaceGuid = {
    0x0B76F272, 0x23FD, 0x420C, {0xB5, 0x44, 0x4B, 0x59, 0xF2, 0xE3, 0x3E, 0x0B}};
inline constexpr UINTN PlatformUpdateRequestedToken = 1;

// Runs the update prologue, reads the version records and the update
// record, and acts on them. A missing version service, or a failure of it
// or of the update record, ends the step silently.
VOID RunUpdateChecks(VOID);

// Starts the update application of this driver's firmware volume with the
// 24-byte load options whose byte 0 is Code. Returns the application's
// status, or the launch error.
BDS_NODISCARD EFI_STATUS StartUpdateApplication(UINT8 Code);

// Calls LaunchFunction(NULL, NULL) now when the hot-key window has closed
// (HotKeyWindowClosedProtocol is installed), otherwise each time that
// protocol is installed later.
// EFI_INVALID_PARAMETER for NULL; otherwise EFI_SUCCESS, or the status of
// registering the notification.
BDS_NODISCARD EFI_STATUS LaunchWhenUpdateReady(EFI_EVENT_NOTIFY LaunchFunction);
