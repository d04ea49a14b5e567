/*
 * Brackets the start of a boot image with temporary platform state. The apply step runs before the
 * start and records in the caller's BITLOCKER_BOOT_STATE what the restore step needs once the
 * image returns, or at once for a legacy option that is not started. Both steps reach the mode
 * switch through one pointer cached in gFirmwareContext.
 */
#include "driver/boot/BitLockerBootMeasures.h"

#include "driver/boot/BootPlatformServices.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/connect/ConnectController.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/DynamicSettings.h"
#include "driver/settings/PlatformSettings.h"

static BOOT_MODE_SWITCH_PROTOCOL *LocateBootModeSwitch() {
  // Only a successful lookup is cached, so while the protocol is absent each call searches again.
  if (gFirmwareContext.BootModeSwitch == NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&BootModeSwitchProtocolGuid, NULL, &Interface))) {
      gFirmwareContext.BootModeSwitch = static_cast<BOOT_MODE_SWITCH_PROTOCOL *>(Interface);
    }
  }
  return gFirmwareContext.BootModeSwitch;
}

VOID ApplyBitLockerBootMeasures(const BDS_LOAD_OPTION *Option, BITLOCKER_BOOT_STATE *State) {
  // Cleared before the early return, so that for other options ModeSwitchActive stays FALSE and
  // RestoreBootMode does nothing.
  ZeroMem(State, sizeof(*State));
  if (!IsBitLockerBootOption(Option)) {
    return;
  }
  if (IsPlatformVariableByteSet(FactoryConfigFlagsName, &FactoryConfigVariableGuid, PlatformVariableAnySize,
                                FactoryConfigModeSwitchOffset) &&
      GetPlatformSettingBool(BootModeSwitchEnableToken)) {
    State->ModeSwitchActive = TRUE;
    BOOT_MODE_SWITCH_PROTOCOL *ModeSwitch = LocateBootModeSwitch();
    if (ModeSwitch != NULL) {
      UINT32 Mode = 0;
      if (!EFI_ERROR(ModeSwitch->GetMode(&Mode))) {
        State->SavedMode = Mode;
      }
      UINT32 NewMode = BitLockerBootMode;
      (VOID) ModeSwitch->SetMode(&NewMode);  // a mode that cannot be switched leaves the boot as it is
    }
  }
  // Independent of the mode switch above; the setting makes later attempts skip the connection.
  if (IsPlatformModeFlagSet() && !GetPlatformSettingBool(UsbHostsConnectedToken)) {
    if (!EFI_ERROR(ConnectUsbHostControllers(TRUE))) {
      // Unrecorded, the hosts are connected once more on the next boot attempt.
      (VOID) SetPlatformSettingBool(UsbHostsConnectedToken, TRUE);
    }
  }
}

VOID RestoreBootMode(const BITLOCKER_BOOT_STATE *State) {
  if (!State->ModeSwitchActive) {
    return;
  }
  BOOT_MODE_SWITCH_PROTOCOL *ModeSwitch = LocateBootModeSwitch();
  if (ModeSwitch != NULL) {
    // State is const and SetMode takes a writable pointer, hence the local copy.
    UINT32 Mode = State->SavedMode;
    (VOID) ModeSwitch->SetMode(&Mode);  // a mode that cannot be switched leaves the boot as it is
  }
}
