#include "driver/core/BootFailureScreen.h"

VOID ShowBootFailureScreen(VOID) {
  // Stage not built yet: returns, and the boot loop starts its next cycle.
}

VOID PreBootNotify(BOOLEAN Legacy) {
  // Stage not built yet: the platform is not notified.
}

BOOLEAN IsHardDiskOption(const BDS_LOAD_OPTION *Option) {
  // Stage not built yet: no option counts as a hard-disk attempt.
  return FALSE;
}
