// The message box telling the user that the system firmware and the boot
// block report different versions.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Shows the notice with the versions of both firmware version records (the
// UINT16 major and minor at byte 0x258 of each) and waits for its button.
// Registers string list 2 on first use; it stays registered for the boot.
//  - EFI_INVALID_PARAMETER: either record NULL; nothing is shown;
//  - EFI_NOT_FOUND: no message box service;
//  - EFI_OUT_OF_RESOURCES: no pool, or no title text;
//  - otherwise the message box's status.
BDS_NODISCARD EFI_STATUS ShowVersionMismatch(const UINT8 *BootBlockRecord, const UINT8 *SystemRecord);

// Forgets that list 2 was registered (for the image entry point of a new
// power-on).
VOID ResetVersionMismatchNotice(VOID);
