// The handlers of the boot-time hot keys, each opening one function of the
// firmware menu application (by its two-byte launch code). A handler that
// cannot start the application simply returns.
#pragma once

#include <uefi/Uefi.h>

inline constexpr UINT16 LaunchCodeSystemInformation = 0x00F1;
inline constexpr UINT16 LaunchCodeSystemDiagnostics = 0x00F2;
inline constexpr UINT16 LaunchCodeDiagnosticsShift = 0xF203;
inline constexpr UINT16 LaunchCodeDiagnosticsControl = 0xF201;
inline constexpr UINT16 LaunchCodeDiagnosticsAlt = 0xF202;
inline constexpr UINT16 LaunchCodeOptionRomManagement = 0x00F3;
inline constexpr UINT16 LaunchCodeBootMenu = 0x00F9;
inline constexpr UINT16 LaunchCodeSetupMenu = 0x0F10;
inline constexpr UINT16 LaunchCodeNetworkBoot = 0x0F12;

// ESC: the startup menu (0x00F0, with SmmHandoffData).
VOID EnterStartupMenu(VOID);
// F1: system information (0x00F1).
VOID EnterSystemInformation(VOID);
// F2: diagnostics, 0x00F2; when the recorded hot key's shift state is valid,
// shift gives 0xF203, else control 0xF201, else alt 0xF202.
VOID EnterSystemDiagnostics(VOID);
// F3: option-ROM management (0x00F3).
VOID EnterOptionRomManagement(VOID);
// F9: the boot menu (0x00F9).
VOID EnterBootMenu(VOID);
// F10: the setup menu (0x0F10).
VOID EnterSetupMenu(VOID);
// F11: factory recovery (0x0F11, with SmmHandoffData).
VOID EnterFactoryRecovery(VOID);
// F12: network boot (0x0F12).
VOID EnterNetworkBoot(VOID);

// The launch code EnterSystemDiagnostics uses for a key of ShiftState.
UINT16 DiagnosticsLaunchCode(UINT32 ShiftState);
