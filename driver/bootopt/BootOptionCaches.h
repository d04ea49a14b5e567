// What the boot-option code keeps for the rest of a boot once it has read it.
#pragma once

#include <uefi/Uefi.h>

// Drops the boot-order settings cache and the platform hook table found
// earlier, so that a new power-on reads them afresh. Called by the entry
// point.
VOID ResetBootOptionCaches(VOID);
