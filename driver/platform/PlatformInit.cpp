#include "driver/platform/PlatformInit.h"

EFI_STATUS FillPlatformBdsHooks(VOID) {
  // Stage not built yet: no hook is filled and no service installed.
  return EFI_SUCCESS;
}

VOID PlatformInit(VOID) {
  // Stage not built yet.
}
