// What the platform policy keeps for the rest of a boot.
#pragma once

#include <uefi/Uefi.h>

// Forgets every kept answer and service of driver/platform and restores the
// option-ROM table, so that a new power-on starts afresh. Called by the image
// entry point.
VOID ResetPlatformCaches(VOID);
