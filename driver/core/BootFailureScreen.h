// The end of a boot where nothing could be started: the platform's one-time
// pre-boot notification, the hard-disk test of a failed option, and the
// failure screen that waits for a key and resets the machine.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Shows the boot-failure page, waits for a key and cold-resets the machine.
VOID ShowBootFailureScreen(VOID);

// Notifies the platform, once per boot, before a legacy option is attempted
// or the failure screen is shown.
VOID PreBootNotify(BOOLEAN Legacy);

// TRUE when a failed UEFI option counts as a hard-disk attempt.
BOOLEAN IsHardDiskOption(const BDS_LOAD_OPTION *Option);
