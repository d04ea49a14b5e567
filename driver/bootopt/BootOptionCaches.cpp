/*
 * Forwards one reset to the two modules that hold the cached state.
 */
#include "driver/bootopt/BootOptionCaches.h"

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/BootOrderSettings.h"

VOID ResetBootOptionCaches(VOID) {
  ClearBootOrderSettings();
  ClearPlatformHooksLookup();
}
