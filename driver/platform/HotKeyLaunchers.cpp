/*
 * Turns each hot key into a launch of the firmware menu application with a two-byte code that
 * selects the function. Most handlers go through LaunchMenuFunction, while the startup menu and
 * factory recovery use LaunchFirmwareMenu. Failures are dropped, so control returns to the
 * caller's boot sequence.
 */
#include "driver/platform/HotKeyLaunchers.h"

#include <uefi/Protocol/SimpleTextInEx.h>

#include "driver/boot/FvApplication.h"
#include "driver/boot/LaunchParameter.h"
#include "driver/platform/BootHotKeys.h"

static VOID LaunchMenuFunction(UINT16 LaunchCode) {
  // An application that cannot start leaves the boot to go on.
  (VOID) LaunchFvApplication(&FirmwareMenuAppGuid, &LaunchCode, sizeof(LaunchCode));
}

UINT16 DiagnosticsLaunchCode(UINT32 ShiftState) {
  // A keyboard that cannot tell the modifiers apart leaves the state invalid.
  if ((ShiftState & EFI_SHIFT_STATE_VALID) == 0) {
    return LaunchCodeSystemDiagnostics;
  }
  // The tests run in order of precedence, so shift wins over control. A state of 0x80000006 (left
  // shift and right control) gives 0xF203, 0x80000004 gives 0xF201, and 0x00000002, without the
  // valid bit, has already given 0x00F2.
  if ((ShiftState & (EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED)) != 0) {
    return LaunchCodeDiagnosticsShift;
  }
  if ((ShiftState & (EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED)) != 0) {
    return LaunchCodeDiagnosticsControl;
  }
  if ((ShiftState & (EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED)) != 0) {
    return LaunchCodeDiagnosticsAlt;
  }
  return LaunchCodeSystemDiagnostics;
}

VOID EnterStartupMenu(VOID) {
  UINT16 LaunchCode = LaunchCodeStartupMenu;
  (VOID) LaunchFirmwareMenu(&LaunchCode);
}

VOID EnterSystemInformation(VOID) { LaunchMenuFunction(LaunchCodeSystemInformation); }

// Reads the shift state when called, so gHotKey must already hold the key, whether pressed in this
// boot or restored from CMOS.
VOID EnterSystemDiagnostics(VOID) { LaunchMenuFunction(DiagnosticsLaunchCode(gHotKey.KeyState.KeyShiftState)); }

VOID EnterOptionRomManagement(VOID) { LaunchMenuFunction(LaunchCodeOptionRomManagement); }

VOID EnterBootMenu(VOID) { LaunchMenuFunction(LaunchCodeBootMenu); }

VOID EnterSetupMenu(VOID) { LaunchMenuFunction(LaunchCodeSetupMenu); }

VOID EnterFactoryRecovery(VOID) {
  UINT16 LaunchCode = LaunchCodeFactoryRecovery;
  (VOID) LaunchFirmwareMenu(&LaunchCode);
}

VOID EnterNetworkBoot(VOID) { LaunchMenuFunction(LaunchCodeNetworkBoot); }
