// The two platform measures taken before an image from a non-removable
// BitLocker-encrypted disk starts: the boot-mode switch (undone once the
// image returns) and the forced connection of the USB host controllers.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

struct BITLOCKER_BOOT_STATE {
  BOOLEAN ModeSwitchActive;
  UINT32 SavedMode;
};

// Clears *State; then, when Option boots from a BitLocker disk: if
// FactoryConfigFlags asks for it (byte 0x13) and BootModeSwitchEnable is
// set, saves the current mode (0 when it cannot be read) and sets
// BitLockerBootMode; and while the platform mode flag is set, connects the
// USB host controllers once per boot (UsbHostsConnected).
VOID ApplyBitLockerBootMeasures(const BDS_LOAD_OPTION *Option, BITLOCKER_BOOT_STATE *State);

// Sets the saved mode back when ApplyBitLockerBootMeasures switched it.
VOID RestoreBootMode(const BITLOCKER_BOOT_STATE *State);
