/*
 * Fans one reset call out to the three modules that each hold their own state.
 */
#include "driver/platform/PlatformCaches.h"

#include "driver/platform/LegacyOptionRoms.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/platform/PostNotices.h"

VOID ResetPlatformCaches(VOID) {
  ResetPlatformQueryCache();
  ResetPostNoticeCache();
  ResetLegacyOptionRomTable();
}
