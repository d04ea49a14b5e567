// The security and update stage of the main sequence, in its fixed order:
// boot logo, update and version checks, TPM 1.2 and TPM 2.0 physical
// presence, the secure-boot request, the deferred reset, the startup delay.
#pragma once

#include <uefi/Uefi.h>

// Logo files of the firmware volume, taken when BootLogoFile is all zero.
inline constexpr EFI_GUID AlternateBootLogoFileGuid = {
    0xA44DE0A0, 0x2DFA, 0x400C, {0xA7, 0x07, 0x6D, 0x3D, 0x67, 0x62, 0x2A, 0x8A}};
inline constexpr EFI_GUID DefaultBootLogoFileGuid = {
    0xF9F77F1E, 0x01A7, 0x4ED0, {0xAD, 0x0A, 0x0E, 0xF4, 0x26, 0xFF, 0x3F, 0xA8}};

// Called once by the main sequence, after the consoles have started. Every
// step runs whatever the previous one did; a reset ends the boot in it.
VOID RunSecurityAndUpdateSteps(VOID);

// Forgets the stage's driver-wide state (for the image entry point of a new
// power-on).
VOID ResetSecurityStageState(VOID);
